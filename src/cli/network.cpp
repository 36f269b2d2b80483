// Routing of the library-backed commands, which receive the global options.
#include <string_view>

#include "cli/commands.h"

namespace zul::cli {
namespace {

using NetworkHandler = Status (*)(const GlobalOptions&, const Args&, std::ostream&, std::ostream&);

// Pairs a command word with the handler that receives the global options and the remaining
// arguments.
struct Route {
  std::string_view word;
  NetworkHandler handler;
};

// Adapts commandResolve to the handler signature with its flag false; both "resolve" and "fetch"
// route here, so the two words behave alike.
Status resolveMode(const GlobalOptions& g, const Args& a, std::ostream& out, std::ostream& err) {
  return commandResolve(g, false, a, out, err);
}

// The same call with the flag true, reached only by "update".
Status updateMode(const GlobalOptions& g, const Args& a, std::ostream& out, std::ostream& err) {
  return commandResolve(g, true, a, out, err);
}

// Searched in order by commandNetwork; a word listed twice would reach only its first handler.
const Route kRoutes[] = {
    {"resolve", resolveMode},      {"fetch", resolveMode},        {"import", commandImport},
    {"export", commandExport},     {"library", commandLibrary},   {"links", commandLinks},
    {"discover", commandDiscover}, {"publish", commandPublish},   {"index", commandIndex},
    {"update", updateMode},        {"versions", commandVersions}, {"trust", commandTrust},
    {"config", commandConfig},     {"doctor", commandDoctor},
};

}  // namespace

Status commandNetwork(const GlobalOptions& global, const std::string& word, const Args& args,
                      std::ostream& out, std::ostream& err) {
  for (const Route& r : kRoutes) {
    if (r.word == word) return r.handler(global, args, out, err);
  }
  // A word that matches no route ends in notAvailable rather than reaching any handler.
  return Fail(notAvailable(word));
}

}  // namespace zul::cli
