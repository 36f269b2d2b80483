/*
 * Parses absolute URLs and host:port text by hand. parse refuses control bytes, may cut off a
 * fragment, reads and lower-cases the scheme, requires "//", cuts the authority at the first "/"
 * or "?", drops user information up to the last "@", and hands the rest to splitAuthority. That
 * checks a bracketed host with inet_pton or a bare host byte by byte, and a digits-only port; what
 * follows the authority becomes the path and query. ParseURL and ParseRequestURL differ only in
 * whether "#" starts a fragment, and SplitHostPort and JoinHostPort work on bare host:port text.
 */
#include "platform/url.h"

#include <arpa/inet.h>

#include "platform/encoding.h"

namespace zul::platform {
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

bool hasControlByte(std::string_view s) {
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f) return true;
  }
  return false;
}

// A registered name or IPv4 address: letters, digits, the unreserved and
// sub-delimiter marks, escapes and any byte of a multi-byte rune; never a
// colon, bracket, space or "/".
bool validHostName(std::string_view host) {
  for (char c : host) {
    // Bytes from 0x80 up pass without being decoded as UTF-8.
    if (static_cast<unsigned char>(c) >= 0x80 || isAlpha(c) || isDigit(c)) continue;
    if (std::string_view("-._~!$&'()*+,;=%").find(c) == std::string_view::npos) return false;
  }
  // Run after the byte classes, so "a%2" or "%zz" still fails here.
  return ValidPercentEscapes(host);
}

bool ipv6Literal(std::string_view host) {
  unsigned char bytes[16];
  // The length test keeps the copy within the size of an address text, and only a text inet_pton
  // accepts as an IPv6 address passes.
  return host.size() < INET6_ADDRSTRLEN && inet_pton(AF_INET6, std::string(host).c_str(), bytes) == 1;
}

// Splits the authority (without user information) into host and port.
bool splitAuthority(std::string_view authority, URL* u) {
  std::string_view port;
  if (!authority.empty() && authority[0] == '[') {
    // "[::1]:8080" gives host "::1" and port "8080"; "[::1]x" is refused below, and "[]" fails the
    // inet_pton test.
    const size_t end = authority.find(']');
    if (end == std::string_view::npos) return false;
    u->host = std::string(authority.substr(1, end - 1));
    const std::string_view rest = authority.substr(end + 1);
    if (!rest.empty() && rest[0] != ':') return false;
    if (!rest.empty()) port = rest.substr(1);
    if (!ipv6Literal(u->host)) return false;  // brackets hold an IPv6 literal and nothing else
  } else {
    // The last colon splits: "example.com:443" gives port "443"; without a colon the whole
    // authority is the host and the port is empty; "a:b:80" leaves host "a:b", which validHostName
    // refuses.
    const size_t colon = authority.rfind(':');
    u->host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
    if (!validHostName(u->host)) return false;
  }
  // An empty port, as in "example.com:", passes and stays empty.
  for (char c : port) {
    if (!isDigit(c)) return false;
  }
  u->port = std::string(port);
  return true;
}

std::optional<URL> parse(std::string_view text, bool fragments) {
  // Tested on the whole text, fragment included, before anything is cut.
  if (hasControlByte(text)) return std::nullopt;
  URL u;
  if (fragments) {
    const size_t hash = text.find('#');
    u.has_fragment = hash != std::string_view::npos;
    text = text.substr(0, hash);
  }
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || !validScheme(text.substr(0, colon))) return std::nullopt;
  for (char c : text.substr(0, colon)) u.scheme += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  std::string_view rest = text.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return std::nullopt;
  rest.remove_prefix(2);
  // With neither "/" nor "?", the whole rest is the authority and the path stays empty.
  const size_t end = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  // The last "@" counts, so in "a@b@host" everything before "host" is user information.
  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    u.user_info = true;
    authority = authority.substr(at + 1);
  }
  u.authority = std::string(authority);
  if (!splitAuthority(authority, &u)) return std::nullopt;
  // In the request form a "#" stays in the path or query; in the authority it fails validHostName.
  const size_t q = rest.find('?');
  u.path = std::string(rest.substr(0, q));
  if (q != std::string_view::npos) {
    u.has_query = true;
    u.query = std::string(rest.substr(q + 1));
  }
  return u;
}

}  // namespace

std::optional<URL> ParseURL(std::string_view text) { return parse(text, true); }

std::optional<URL> ParseRequestURL(std::string_view text) { return parse(text, false); }

bool ValidPercentEscapes(std::string_view s) {
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] != '%') continue;
    // "%4" at the end or a lone "100%" is refused; each good escape skips its two digits.
    if (i + 2 >= s.size() || HexDigitValue(s[i + 1]) < 0 || HexDigitValue(s[i + 2]) < 0) return false;
    i += 2;
  }
  return true;
}

std::optional<HostPort> SplitHostPort(std::string_view text) {
  // "[::1]:80" splits at the colon after the bracket; "[::1]" alone fails because the last colon
  // is inside the brackets, and "::1:80" fails the too-many-colons test.
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = text.substr(0, colon);
  if (!text.empty() && text[0] == '[') {
    const size_t end = text.find(']');
    if (end == std::string_view::npos || end + 1 != colon) return std::nullopt;
    host = text.substr(1, end - 1);
  } else if (host.find(':') != std::string_view::npos) {
    return std::nullopt;  // too many colons
  }
  if (host.find_first_of("[]") != std::string_view::npos) return std::nullopt;
  const std::string_view port = text.substr(colon + 1);
  if (port.find_first_of("[]") != std::string_view::npos) return std::nullopt;
  return HostPort{std::string(host), std::string(port)};
}

std::string JoinHostPort(std::string_view host, std::string_view port) {
  std::string h(host);
  // ("::1", "80") gives "[::1]:80", the form SplitHostPort reads back.
  if (h.find(':') != std::string::npos) h = "[" + h + "]";
  return h + ":" + std::string(port);
}

}  // namespace zul::platform
