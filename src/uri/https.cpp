#include "uri/https.h"

#include "platform/url.h"

namespace zul::uri {
namespace {

constexpr std::string_view kPrefix = "https://";

bool hasControlByte(std::string_view s) {
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return true;
  }
  return false;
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
  std::string_view host;
  if (!platform::ValidHostPort(authority, &host) || host.empty()) return false;
  return slash == std::string_view::npos || platform::ValidPercentEscapes(rest.substr(slash));
}

}  // namespace zul::uri
