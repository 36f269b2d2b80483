// The manual page zul(1), in roff with the man macros.
#ifndef ZUL_MANUAL_ROFF_H_
#define ZUL_MANUAL_ROFF_H_

#include <string>

#include "manual/describe.h"

namespace zul::manual {

Result<std::string> ManPage(const Tool& tool);

}  // namespace zul::manual

#endif  // ZUL_MANUAL_ROFF_H_
