// Commands whose subsystems are not built yet say so plainly (exit status 1).
#include "cli/commands.h"

namespace zul::cli {

Error notAvailable(const std::string& word) { return errors::New(word + " is not available yet"); }

Status commandInit(const Args&, std::ostream&, std::ostream&) { return Fail(notAvailable("init")); }

Status commandKeygen(const Args&, std::ostream&, std::ostream&) { return Fail(notAvailable("keygen")); }

Status commandPack(const Args&, std::ostream&, std::ostream&) { return Fail(notAvailable("pack")); }

Status commandUnpack(const Args&, std::ostream&, std::ostream&) { return Fail(notAvailable("unpack")); }

Status commandReport(const std::string& word, const Args&, std::ostream&, std::ostream&) {
  return Fail(notAvailable(word));
}

Status commandBrowse(const GlobalOptions&, const std::string& word, const Args&, std::ostream&,
                     std::ostream&) {
  return Fail(notAvailable(word));
}

}  // namespace zul::cli
