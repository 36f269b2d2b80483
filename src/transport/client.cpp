/*
 * Client::Get runs a fixed sequence: offline, cancel and budget checks, target validation, a
 * per-origin slot, loading libcurl, rebuilding and rechecking the URL, planning the dial, taking a
 * pooled session and fetching. Refusals by policy fail as OfflineMiss or NetworkPolicy errors,
 * while failures once the fetch context exists go through classify so that a caller's cancel or
 * deadline takes precedence.
 */
#include "transport/client.h"

#include <charconv>

#include "transport/classify.h"
#include "transport/curl_library.h"
#include "transport/error.h"

namespace zul::transport {
namespace {

// The URL's port; libcurl has already refused one above 65535.
uint16_t portOf(const URLParts& u) {
  unsigned port = 443;
  // An empty port means 443; from_chars leaves 443 in place when it parses nothing.
  if (!u.port.empty()) std::from_chars(u.port.data(), u.port.data() + u.port.size(), port);
  return static_cast<uint16_t>(port);
}

}  // namespace

Client::Client(bool offline, std::chrono::milliseconds timeout, std::optional<Roots> roots,
               LocalOrigins local)
    : offline_(offline),
      timeout_(timeout),
      roots_(std::move(roots)),
      local_(std::move(local)),
      lookup_(systemLookupIP) {}

Result<std::shared_ptr<Client>> New(bool offline, std::chrono::milliseconds timeout,
                                    std::optional<Roots> roots,
                                    const std::map<std::string, std::string>& local_origins) {
  if (timeout < std::chrono::milliseconds(0)) return Fail("timeout must be positive");
  // Zero selects kDefaultTimeout, 30 seconds.
  if (timeout == std::chrono::milliseconds(0)) timeout = kDefaultTimeout;
  ZUL_ASSIGN_OR_RETURN(LocalOrigins local, parseLocalOrigins(local_origins));
  return std::make_shared<Client>(offline, timeout, std::move(roots), std::move(local));
}

Result<Response> Client::Get(const platform::Context& ctx, std::string_view target, int64_t budget) {
  if (offline_) return Fail(Failure(OfflineMiss(), kOpGet, "offline mode forbids DNS and HTTP"));
  if (const platform::Error ended = ctx.err()) return Fail(Failure(Canceled(), kOpGet, ended));
  if (budget <= 0) return Fail(Failure(NetworkPolicy(), kOpGet, "response budget must be positive"));
  ZUL_ASSIGN_OR_RETURN(const Target t, validateTarget(target, local_));
  // acquire may wait for the origin's slot; ctx can end the wait.
  ZUL_ASSIGN_OR_RETURN(const OriginSlots::Slot slot, slots_.acquire(ctx, t.origin));
  // Derived from ctx, so the caller's end also ends the fetch; classify tells the two apart.
  const platform::Context fetch_ctx = ctx.WithTimeoutFrom(timeout_);
  // The first fetch of the process loads libcurl.
  if (const auto curl = curlLibrary(); !curl)
    return Fail(classify(ctx, fetch_ctx, curl.error(), Failed::kOther));

  FetchRequest req;
  req.url = "https://" + t.url.authority + (t.url.path.empty() ? "/" : t.url.path);
  if (t.url.has_query) req.url += "?" + t.url.query;
  if (const platform::Error bad = checkRequestURL(req.url))
    return Fail(Failure(NetworkPolicy(), kOpGet, bad));
  req.host = t.url.host;
  req.port = portOf(t.url);
  req.budget = budget;
  req.roots = roots_ ? &*roots_ : nullptr;

  // Same default as portOf.
  const std::string port = t.url.port.empty() ? "443" : t.url.port;
  auto plan = planDial(fetch_ctx, t.url.host, port, local_, lookup_);
  if (!plan) return Fail(classify(ctx, fetch_ctx, plan.error(), Failed::kOther));
  req.plan = *plan;

  SessionPtr session = sessions_.take(t.origin);
  if (!session)
    return Fail(classify(ctx, fetch_ctx, errors::New("cannot create an HTTP session"), Failed::kOther));
  auto got = fetch(ctx, fetch_ctx, req, *session);
  // The session goes back to the pool whether or not the fetch succeeded.
  sessions_.give(t.origin, std::move(session));
  // fetch's error is returned as it stands, without classify.
  if (!got) return Fail(got.error());
  return Response{std::move(got->body), std::move(got->header), t.text()};
}

}  // namespace zul::transport
