// The message line (a polite live region): success, neutral and error
// looks, and the user text for each error code.

const USER_TEXT = {
  INVALID_URI: "This is not a valid canonical ZUL address.",
  OFFLINE_MISS: "No validated local copy is available in offline mode.",
  NO_KNOWN_SOURCE: "No authorized location is known for this reference.",
  NOT_FOUND: "The publication or object was not found.",
  TLS_ERROR: "The secure connection could not be verified.",
  NETWORK_POLICY: "The destination was refused by the local network policy.",
  VERSION_CONFLICT: "This edition conflicts with a previously accepted signed manifest.",
  DOMAIN_KEY_CHANGED: "The domain presented an unexpected key. Review it before accepting any change.",
  UNVERIFIED_CHAIN: "The predecessor chain is incomplete. Review the evidence before confirming.",
  TOFU_REQUIRED: "Review the first domain/key association before accepting it.",
};

const MESSAGE_KINDS = ["success", "info", "error"];

function clearMessage() {
  const m = $("message");
  m.textContent = "";
  m.classList.remove(...MESSAGE_KINDS);
  m.hidden = true;
}

// kind: "success" (green), "info" (neutral) or "error".
function say(text, kind) {
  const m = $("message");
  m.textContent = text;
  m.classList.remove(...MESSAGE_KINDS);
  m.classList.add(kind || "success");
  m.hidden = false;
}

function errorText(err) {
  const code = err.code || "OPERATION_FAILED";
  return (USER_TEXT[code] || err.message || "Operation failed.") + " (" + code + ")";
}

function showError(err) {
  say(errorText(err), "error");
}
