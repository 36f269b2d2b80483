#include "storage/validate.h"

#include <fmt/format.h>

#include "platform/quote.h"

namespace zul::storage {
namespace {

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Every "%" starts a two-digit hexadecimal escape.
bool validEscapes(std::string_view s) {
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] != '%') continue;
    if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) return false;
    i += 2;
  }
  return true;
}

// A character that may stand in a host name: letters, digits, the
// unreserved and sub-delimiter marks, and any byte of a multi-byte rune.
bool hostChar(char c) {
  if (static_cast<unsigned char>(c) >= 0x80 || isAlpha(c) || isDigit(c)) return true;
  return std::string_view("-._~!$&'()*+,;=:[]<>\"%").find(c) != std::string_view::npos;
}

bool allDigits(std::string_view s) {
  for (char c : s) {
    if (!isDigit(c)) return false;
  }
  return true;
}

// The host of an authority without user information, or nothing when the
// host or port is malformed.
bool validHost(std::string_view authority, std::string_view* host) {
  std::string_view port;
  if (!authority.empty() && authority[0] == '[') {
    const size_t end = authority.find(']');
    if (end == std::string_view::npos) return false;
    *host = authority.substr(1, end - 1);
    const std::string_view rest = authority.substr(end + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return false;
      port = rest.substr(1);
    }
  } else {
    const size_t colon = authority.rfind(':');
    *host = authority.substr(0, colon);
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  if (!allDigits(port)) return false;
  for (char c : *host) {
    if (!hostChar(c)) return false;
  }
  return validEscapes(*host);
}

}  // namespace

bool validObjectHash(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!isDigit(c) && !(c >= 'a' && c <= 'f')) return false;
  }
  return true;
}

Status validateHTTPSURL(std::string_view text) {
  const auto invalid = [&] { return Fail(fmt::format("invalid HTTPS location {}", platform::quote(text))); };
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return invalid();
  }
  if (text.find('#') != std::string_view::npos) return invalid();  // a fragment, even an empty one
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon != 5) return invalid();
  std::string scheme(text.substr(0, colon));
  for (char& c : scheme) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (scheme != "https") return invalid();
  std::string_view rest = text.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return invalid();
  rest.remove_prefix(2);
  const size_t end = rest.find_first_of("/?");
  const std::string_view authority = rest.substr(0, end);
  const std::string_view tail = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  if (authority.find('@') != std::string_view::npos) return invalid();  // user information
  std::string_view host;
  if (!validHost(authority, &host) || host.empty()) return invalid();
  if (!validEscapes(tail.substr(0, tail.find('?')))) return invalid();
  return {};
}

bool splitsHostPort(std::string_view text) {
  const size_t i = text.rfind(':');
  if (i == std::string_view::npos) return false;  // missing port
  size_t j = 0;
  size_t k = 0;
  if (!text.empty() && text[0] == '[') {
    const size_t end = text.find(']');
    if (end == std::string_view::npos) return false;
    if (end + 1 != i) return false;  // missing port, or too many colons
    j = 1;
    k = end + 1;
  } else if (text.substr(0, i).find(':') != std::string_view::npos) {
    return false;  // too many colons
  }
  if (text.find('[', j) != std::string_view::npos) return false;
  if (text.find(']', k) != std::string_view::npos) return false;
  return true;
}

}  // namespace zul::storage
