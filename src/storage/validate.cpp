#include "storage/validate.h"

#include <fmt/format.h>

#include "platform/quote.h"
#include "platform/url.h"

namespace zul::storage {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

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
  if (!platform::ValidHostPort(authority, &host) || host.empty()) return invalid();
  if (!platform::ValidPercentEscapes(tail.substr(0, tail.find('?')))) return invalid();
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
