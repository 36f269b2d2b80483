/*
 * Builds the local-origin map from configuration and checks fetch targets against the destination
 * rules. validateTarget looks a target's origin up in the map that parseLocalOrigins built, and a
 * hit relaxes both the port rule and the literal-address rule.
 */
#include "transport/target.h"

#include <fmt/format.h>

#include "platform/quote.h"
#include "transport/error.h"

namespace zul::transport {
namespace {

platform::Error refuse(std::string detail) {
  return Failure(NetworkPolicy(), kOpValidateDestination, std::move(detail));
}

}  // namespace

Result<LocalOrigins> parseLocalOrigins(const std::map<std::string, std::string>& entries) {
  LocalOrigins out;
  for (const auto& [key, value] : entries) {
    const auto u = platform::ParseURL(key);
    // An exact origin is scheme and authority only: a path of "" or "/" passes, while any longer
    // path, a query or a fragment is refused.
    if (!u || u->scheme != "https" || u->host.empty() || u->user_info ||
        (!u->path.empty() && u->path != "/") || u->has_query || u->has_fragment) {
      return Fail(fmt::format("invalid exact local origin {}", platform::quote(key)));
    }
    const auto hp = platform::SplitHostPort(value);
    if (!hp)
      return Fail(fmt::format("local origin {} requires an IP:port dial address", platform::quote(key)));
    const auto ip = parseIP(hp->host);
    if (!ip || hp->port.empty()) {
      return Fail(fmt::format("local origin {} requires a literal IP dial address", platform::quote(key)));
    }
    out["https://" + u->authority] = DialAddress{*ip, hp->port};
  }
  return out;
}

std::string Target::text() const {
  // The fragment was refused in validation; the query is kept whenever one was present, so an
  // empty query still gives a trailing "?".
  std::string s = url.scheme + "://" + url.authority + url.path;
  if (url.has_query) s += "?" + url.query;
  return s;
}

Result<Target> validateTarget(std::string_view text, const LocalOrigins& local) {
  const auto u = platform::ParseURL(text);
  if (!u || u->scheme != "https" || u->host.empty() || u->user_info || u->has_fragment) {
    return Fail(refuse("HTTPS without credentials or fragment is required"));
  }
  Target t{*u, "https://" + u->authority, false};
  t.allow_listed = local.count(t.origin) > 0;
  if (!u->port.empty() && u->port != "443" && !t.allow_listed) {
    return Fail(refuse("non-standard HTTPS port requires an exact local allowlist entry"));
  }
  const auto ip = parseIP(u->host);
  // A host that is not a literal address passes here; only literal IPs are checked.
  if (ip && !t.allow_listed && !publicAddress(*ip)) {
    return Fail(refuse(fmt::format("non-public literal address {}", ip->text())));
  }
  return t;
}

}  // namespace zul::transport
