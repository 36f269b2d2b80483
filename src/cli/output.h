// Writing command output.
#ifndef ZUL_CLI_OUTPUT_H_
#define ZUL_CLI_OUTPUT_H_

#include <ostream>

#include "platform/display.h"
#include "platform/json.h"

namespace zul::cli {

// Untrusted text in human output goes through display (platform/display.h).
using platform::display;

// One JSON document, indented by two spaces, with <, >, &, U+2028 and
// U+2029 escaped, and a single newline after it. All --json output goes
// through here.
inline void writeJSON(std::ostream& out, const platform::Json& value) {
  out << platform::WriteJson(value, platform::JsonStyle::kIndented) << "\n";
}

}  // namespace zul::cli

#endif  // ZUL_CLI_OUTPUT_H_
