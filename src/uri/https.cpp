#include "uri/https.h"

#include <string_view>

namespace zul::uri {
namespace {

constexpr std::string_view kPrefix = "https://";

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlnum(char c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool hasControlByte(std::string_view s) {
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return true;
  }
  return false;
}

// Every "%" starts an escape of two hexadecimal digits.
bool validEscapes(std::string_view s) {
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] != '%') continue;
    if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) return false;
    i += 2;
  }
  return true;
}

bool validPort(std::string_view port) {
  for (char c : port) {
    if (!isDigit(c)) return false;
  }
  return true;
}

// A registered name: letters, digits, the unreserved marks and the
// sub-delimiters; bytes above 0x7F are left to name resolution.
bool validRegName(std::string_view host) {
  static constexpr std::string_view kMarks = "-._~!$&'()*+,;=";
  for (char c : host) {
    if (isAlnum(c) || static_cast<unsigned char>(c) >= 0x80) continue;
    if (kMarks.find(c) == std::string_view::npos) return false;
  }
  return true;
}

bool validHost(std::string_view authority) {
  if (authority.empty()) return false;
  if (authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos || close == 1) return false;
    for (char c : authority.substr(1, close - 1)) {
      if (!isHex(c) && c != ':' && c != '.') return false;
    }
    const std::string_view after = authority.substr(close + 1);
    return after.empty() || (after.front() == ':' && validPort(after.substr(1)));
  }
  std::string_view host = authority;
  if (const size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    if (!validPort(authority.substr(colon + 1))) return false;
    host = authority.substr(0, colon);
  }
  return !host.empty() && validRegName(host);
}

}  // namespace

bool isRequestAddress(std::string_view text) {
  if (text.substr(0, kPrefix.size()) != kPrefix || hasControlByte(text)) return false;
  std::string_view rest = text.substr(kPrefix.size());
  rest = rest.substr(0, rest.find('?'));  // the query is not examined further
  const size_t slash = rest.find('/');
  const std::string_view authority = rest.substr(0, slash);
  // User information ("user:password@host") is refused outright.
  if (authority.find('@') != std::string_view::npos) return false;
  if (!validHost(authority)) return false;
  return slash == std::string_view::npos || validEscapes(rest.substr(slash));
}

}  // namespace zul::uri
