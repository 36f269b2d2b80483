// Commands whose subsystems are not built yet say so plainly (exit status 1).
#include "cli/commands.h"

namespace zul::cli {

Error notAvailable(const std::string& word) { return errors::New(word + " is not available yet"); }

}  // namespace zul::cli
