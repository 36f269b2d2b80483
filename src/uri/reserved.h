// The internal file paths that an address or reference may name.
#ifndef ZUL_URI_RESERVED_H_
#define ZUL_URI_RESERVED_H_

#include <string_view>

namespace zul::uri {

// A valid resource path other than the manifest and the signature, which are
// payload metadata and never pages of their own.
bool isPagePath(std::string_view path);

}  // namespace zul::uri

#endif  // ZUL_URI_RESERVED_H_
