// The default cover of a new publication.
#ifndef ZUL_CLI_COVER_H_
#define ZUL_CLI_COVER_H_

#include <string>

#include "platform/result.h"

namespace zul::cli {

// A 320x200 opaque RGB PNG: white, with a 4-pixel black frame inset by 12
// pixels and a black bar across the upper part.
Result<std::string> makeCover();

}  // namespace zul::cli

#endif  // ZUL_CLI_COVER_H_
