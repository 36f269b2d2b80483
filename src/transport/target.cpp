#include "transport/target.h"

#include <fmt/format.h>

#include "platform/quote.h"
#include "transport/error.h"

namespace zul::transport {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool validScheme(std::string_view s) {
  if (s.empty() || !isAlpha(s[0])) return false;
  for (char c : s) {
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// Letters, digits, the unreserved and sub-delimiter marks, "%" escapes and
// any byte of a multi-byte rune; never a space, control character or "/".
bool validHostName(std::string_view host) {
  for (char c : host) {
    if (static_cast<unsigned char>(c) >= 0x80 || isAlpha(c) || isDigit(c)) continue;
    if (std::string_view("-._~!$&'()*+,;=%").find(c) == std::string_view::npos) return false;
  }
  return true;
}

// Splits the authority (without user information) into host and port.
bool splitAuthority(std::string_view authority, URLParts* u) {
  std::string_view port;
  if (!authority.empty() && authority[0] == '[') {
    const size_t end = authority.find(']');
    if (end == std::string_view::npos) return false;
    u->host = std::string(authority.substr(1, end - 1));
    const std::string_view rest = authority.substr(end + 1);
    if (!rest.empty() && rest[0] != ':') return false;
    if (!rest.empty()) port = rest.substr(1);
    // Brackets hold an IPv6 literal and nothing else.
    const auto ip = parseIP(u->host);
    if (!ip || ip->v4) return false;
  } else {
    const size_t colon = authority.rfind(':');
    u->host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
    if (!validHostName(u->host)) return false;
  }
  for (char c : port) {
    if (!isDigit(c)) return false;
  }
  u->port = std::string(port);
  return true;
}

platform::Error refuse(std::string detail) {
  return Failure(NetworkPolicy(), kOpValidateDestination, std::move(detail));
}

}  // namespace

std::optional<URLParts> parseURL(std::string_view text) {
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return std::nullopt;
  }
  URLParts u;
  const size_t hash = text.find('#');
  u.has_fragment = hash != std::string_view::npos;
  text = text.substr(0, hash);
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || !validScheme(text.substr(0, colon))) return std::nullopt;
  for (char c : text.substr(0, colon)) u.scheme += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  std::string_view rest = text.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return std::nullopt;
  rest.remove_prefix(2);
  const size_t end = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    u.user_info = true;
    authority = authority.substr(at + 1);
  }
  u.authority = std::string(authority);
  if (!splitAuthority(authority, &u)) return std::nullopt;
  const size_t q = rest.find('?');
  u.path = std::string(rest.substr(0, q));
  if (q != std::string_view::npos) {
    u.has_query = true;
    u.query = std::string(rest.substr(q + 1));
  }
  return u;
}

Result<LocalOrigins> parseLocalOrigins(const std::map<std::string, std::string>& entries) {
  LocalOrigins out;
  for (const auto& [key, value] : entries) {
    const auto u = parseURL(key);
    if (!u || u->scheme != "https" || u->host.empty() || u->user_info ||
        (!u->path.empty() && u->path != "/") || u->has_query || u->has_fragment) {
      return Fail(fmt::format("invalid exact local origin {}", platform::quote(key)));
    }
    const auto hp = splitHostPort(value);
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
  std::string s = url.scheme + "://" + url.authority + url.path;
  if (url.has_query) s += "?" + url.query;
  return s;
}

Result<Target> validateTarget(std::string_view text, const LocalOrigins& local) {
  const auto u = parseURL(text);
  if (!u || u->scheme != "https" || u->host.empty() || u->user_info || u->has_fragment) {
    return Fail(refuse("HTTPS without credentials or fragment is required"));
  }
  Target t{*u, "https://" + u->authority, false};
  t.allow_listed = local.count(t.origin) > 0;
  if (!u->port.empty() && u->port != "443" && !t.allow_listed) {
    return Fail(refuse("non-standard HTTPS port requires an exact local allowlist entry"));
  }
  const auto ip = parseIP(u->host);
  if (ip && !t.allow_listed && !publicAddress(*ip)) {
    return Fail(refuse(fmt::format("non-public literal address {}", ip->text())));
  }
  return t;
}

}  // namespace zul::transport
