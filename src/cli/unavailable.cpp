// Commands whose subsystems are not built yet say so plainly (exit status 1).
#include "cli/commands.h"

namespace zul::cli {

Error notAvailable(const std::string& word) { return errors::New(word + " is not available yet"); }

Status commandBrowse(const GlobalOptions&, const std::string& word, const Args&, std::ostream&,
                     std::ostream&) {
  return Fail(notAvailable(word));
}

}  // namespace zul::cli
