// The bash completion script for zul.
#ifndef ZUL_MANUAL_COMPLETION_H_
#define ZUL_MANUAL_COMPLETION_H_

#include <string>

#include "manual/describe.h"

namespace zul::manual {

std::string BashCompletion(const Tool& tool);

}  // namespace zul::manual

#endif  // ZUL_MANUAL_COMPLETION_H_
