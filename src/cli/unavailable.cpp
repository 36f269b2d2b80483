// Commands whose subsystems are not built yet say so plainly (exit status 1).
#include "cli/commands.h"

namespace zul::cli {

Error notAvailable(const std::string& word) { return errors::New(word + " is not available yet"); }

Status commandImport(const GlobalOptions&, const Args&, std::ostream&, std::ostream&) {
  return Fail(notAvailable("import"));
}

Status commandExport(const GlobalOptions&, const Args&, std::ostream&, std::ostream&) {
  return Fail(notAvailable("export"));
}

Status commandLibrary(const GlobalOptions&, const Args&, std::ostream&, std::ostream&) {
  return Fail(notAvailable("library"));
}

Status commandConfig(const GlobalOptions&, const Args&, std::ostream&, std::ostream&) {
  return Fail(notAvailable("config"));
}

Status commandDoctor(const GlobalOptions&, const Args&, std::ostream&, std::ostream&) {
  return Fail(notAvailable("doctor"));
}

Status commandTrust(const GlobalOptions&, const Args&, std::ostream&, std::ostream&) {
  return Fail(notAvailable("trust"));
}

Status commandBrowse(const GlobalOptions&, const std::string& word, const Args&, std::ostream&,
                     std::ostream&) {
  return Fail(notAvailable(word));
}

}  // namespace zul::cli
