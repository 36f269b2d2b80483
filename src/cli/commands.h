// The command handlers. Each receives its own arguments (everything after the
// command word), standard output and standard error; the library-backed ones
// also receive the global options.
#ifndef ZUL_CLI_COMMANDS_H_
#define ZUL_CLI_COMMANDS_H_

#include <memory>
#include <ostream>
#include <string>
#include <utility>

#include "cli/dispatch.h"

namespace zul::storage {
class Library;
}

namespace zul::cli {

using PlainHandler = Status (*)(const Args&, std::ostream&, std::ostream&);

Status commandInit(const Args& args, std::ostream& out, std::ostream& err);
Status commandKeygen(const Args& args, std::ostream& out, std::ostream& err);
Status commandPack(const Args& args, std::ostream& out, std::ostream& err);
Status commandUnpack(const Args& args, std::ostream& out, std::ostream& err);
// inspect, verify and validate, told apart by word.
Status commandReport(const std::string& word, const Args& args, std::ostream& out, std::ostream& err);
// The library-backed commands, given the global options.
using LibraryHandler = Status (*)(const GlobalOptions&, const Args&, std::ostream&, std::ostream&);
Status commandImport(const GlobalOptions& global, const Args& args, std::ostream& out, std::ostream& err);
Status commandExport(const GlobalOptions& global, const Args& args, std::ostream& out, std::ostream& err);
Status commandLibrary(const GlobalOptions& global, const Args& args, std::ostream& out, std::ostream& err);
Status commandConfig(const GlobalOptions& global, const Args& args, std::ostream& out, std::ostream& err);
Status commandDoctor(const GlobalOptions& global, const Args& args, std::ostream& out, std::ostream& err);
// resolve and fetch (update false) and update (update true).
Status commandResolve(const GlobalOptions& global, bool update, const Args& args, std::ostream& out,
                      std::ostream& err);
Status commandVersions(const GlobalOptions& global, const Args& args, std::ostream& out, std::ostream& err);
Status commandTrust(const GlobalOptions& global, const Args& args, std::ostream& out, std::ostream& err);
Status commandLinks(const GlobalOptions& global, const Args& args, std::ostream& out, std::ostream& err);
Status commandDiscover(const GlobalOptions& global, const Args& args, std::ostream& out, std::ostream& err);

// The library and the stored object that a links or discover target names:
// a zul:// address answered from the library without the network, or an
// object hash with an optional "sha256:" prefix.
Result<std::pair<std::shared_ptr<storage::Library>, std::string>> localObjectHash(const GlobalOptions& global,
                                                                                  const std::string& target);
Status commandPublish(const GlobalOptions& global, const Args& args, std::ostream& out, std::ostream& err);
// sign (the same as publish), inspect and verify, told apart by the first
// argument.
Status commandIndex(const GlobalOptions& global, const Args& args, std::ostream& out, std::ostream& err);

// browse and open, told apart by word.
Status commandBrowse(const GlobalOptions& global, const std::string& word, const Args& args,
                     std::ostream& out, std::ostream& err);

}  // namespace zul::cli

#endif  // ZUL_CLI_COMMANDS_H_
