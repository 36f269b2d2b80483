// Calls to the local API: both session tokens on every call, JSON or
// multipart bodies, and failures as APIError values.

const session = document.querySelector('meta[name="zul-session"]').content;
const csrf = document.querySelector('meta[name="zul-csrf"]').content;

class APIError extends Error {
  constructor(code, message, review) {
    super(message);
    this.code = code;
    this.review = review; // what a refused first association presented
  }
}

// Calls "/api/" + route. body: a value sent as JSON, or FormData sent as
// multipart (the browser sets its type). Resolves to the decoded answer or
// rejects with an APIError.
async function api(route, body, method) {
  const headers = { "X-ZUL-Session": session, "X-ZUL-CSRF": csrf };
  const init = { method: method || (body === undefined ? "GET" : "POST"), headers, credentials: "same-origin" };
  if (body instanceof FormData) {
    init.body = body;
  } else if (body !== undefined) {
    headers["Content-Type"] = "application/json";
    init.body = JSON.stringify(body);
  }
  let response;
  try {
    response = await fetch("/api/" + route, init);
  } catch (e) {
    throw new APIError("INVALID_RESPONSE", "Local service returned an invalid response.");
  }
  let data;
  try {
    data = await response.json();
  } catch (e) {
    throw new APIError("INVALID_RESPONSE", "Local service returned an invalid response.");
  }
  if (!response.ok) {
    const error = (data && data.error) || {};
    throw new APIError(error.code || "OPERATION_FAILED", error.message || "Operation failed.", error.review);
  }
  return data;
}

// Runs an action, showing its failure in the message line.
async function guarded(action) {
  try {
    await action();
  } catch (e) {
    showError(e instanceof APIError ? e : new APIError("OPERATION_FAILED", String(e && e.message)));
  }
}
