#include "uri/https.h"

#include "platform/url.h"

namespace zul::uri {

bool isRequestAddress(std::string_view text) {
  if (!text.starts_with("https://")) return false;
  const auto u = platform::ParseRequestURL(text);
  // User information ("user:password@host") is refused outright.
  return u && !u->user_info && !u->host.empty() && platform::ValidPercentEscapes(u->path);
}

}  // namespace zul::uri
