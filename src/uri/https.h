// The check on external links.
#ifndef ZUL_URI_HTTPS_H_
#define ZUL_URI_HTTPS_H_

#include <string_view>

namespace zul::uri {

// True when text (which starts with "https://") is an absolute request
// address: no control bytes, well-formed percent escapes in the path, a
// non-empty host with an optional numeric port (the rule of stored HTTPS
// locations) and no user information. A request address carries no
// fragment, so "#" belongs to the path or query and is refused in the host.
bool isRequestAddress(std::string_view text);

}  // namespace zul::uri

#endif  // ZUL_URI_HTTPS_H_
