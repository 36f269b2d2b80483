/*
 * Turns a command line into one handler call and an exit status. Global options are taken off the
 * front, the next word is looked up in a single command table, and the remaining arguments go to
 * that row's handler. The handlers have different signatures, so the table holds adapters that
 * share one signature and pass on only what each handler takes. The returned Status becomes 0, 1,
 * 2, 3 or a network-specific code, and the dispatcher writes the error line itself unless the
 * failure says it was already printed.
 */
#include "cli/dispatch.h"

#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/exit_code.h"
#include "cli/failure.h"
#include "platform/display.h"
#include "platform/flags.h"
#include "platform/quote.h"
#include "platform/version.h"

namespace zul::cli {
namespace {

using platform::kFormat;
using platform::kProtocol;
using platform::kVersion;
// Printed by version next to the protocol and format constants.
constexpr const char* kSpecRevision = "0.01";

// Every handler is called the same way; the adapters below give each one
// only what it uses.
using Handler = Status (*)(const GlobalOptions& global, const std::string& word, const Args& args,
                           std::ostream& out, std::ostream& err);

// One table row: the word as typed, its one-line summary for the usage text, and the adapter to
// call.
struct Command {
  const char* word;
  const char* summary;
  Handler handler;
};

// A handler that needs its own arguments only.
template <PlainHandler H>
Status plain(const GlobalOptions&, const std::string&, const Args& a, std::ostream& out, std::ostream& err) {
  // The global options and the command word are dropped.
  return H(a, out, err);
}

// A handler of the library-backed commands, given the global options.
template <LibraryHandler H>
Status withGlobal(const GlobalOptions& g, const std::string&, const Args& a, std::ostream& out,
                  std::ostream& err) {
  return H(g, a, out, err);
}

Status report(const GlobalOptions&, const std::string& word, const Args& a, std::ostream& out,
              std::ostream& err) {
  // The word is passed on, so one handler serves inspect, verify and validate.
  return commandReport(word, a, out, err);
}

Status resolve(const GlobalOptions& g, const std::string&, const Args& a, std::ostream& out, std::ostream& err) {
  // Serves both resolve and fetch; only update sets the flag to true.
  return commandResolve(g, false, a, out, err);
}

Status update(const GlobalOptions& g, const std::string&, const Args& a, std::ostream& out, std::ostream& err) {
  return commandResolve(g, true, a, out, err);
}

Status version(const GlobalOptions&, const std::string&, const Args& a, std::ostream& out, std::ostream&) {
  if (!a.empty()) return Fail(usagef("version takes no arguments"));
  out << fmt::format("zul {}\nprotocol {}\nformat {}\nspecification revision {}\n", kVersion, kProtocol,
                     kFormat, kSpecRevision);
  return {};
}

// The one command table, in the order of the usage text.
const Command kCommands[] = {
    {"init", "Create a minimal local publication", plain<commandInit>},
    {"keygen", "Generate an Ed25519 identity", plain<commandKeygen>},
    {"pack", "Pack a publication into an .zul.png cartridge", plain<commandPack>},
    {"unpack", "Validate and extract into a new directory", plain<commandUnpack>},
    {"inspect", "Show structural information and metadata", report},
    {"verify", "Verify integrity and signature", report},
    {"validate", "Run implemented conformance checks", report},
    {"resolve", "Resolve an ZUL address through local or authorized sources", resolve},
    {"fetch", "Download, validate, and store a cartridge", resolve},
    {"import", "Import a local cartridge into the library", withGlobal<commandImport>},
    {"export", "Export the exact original cartridge bytes", withGlobal<commandExport>},
    {"library", "List, verify, or remove local objects", withGlobal<commandLibrary>},
    {"links", "List signed peer references without network access", withGlobal<commandLinks>},
    {"discover", "Inspect references or resolve one explicitly", withGlobal<commandDiscover>},
    {"publish", "Generate signed static hosting files; never deploys", withGlobal<commandPublish>},
    {"index", "Sign, inspect, or verify a static hosting index", withGlobal<commandIndex>},
    {"update", "Manually consult an authorized index for an update", update},
    {"versions", "List known editions and the local publication head", withGlobal<commandVersions>},
    {"trust", "Administer explicit local identity trust", withGlobal<commandTrust>},
    {"config", "Show or change local client configuration", withGlobal<commandConfig>},
    {"doctor", "Check local configuration and object integrity; no network", withGlobal<commandDoctor>},
    {"browse", "Start the loopback ZUL Browser", commandBrowse},
    {"open", "Open an ZUL address or local cartridge in the browser", commandBrowse},
    {"version", "Show software and protocol versions", version},
};

const Command* findCommand(const std::string& word) {
  // Linear scan: the first row with a matching word wins, and an unknown word gives nullptr.
  for (const Command& c : kCommands) {
    if (word == c.word) return &c;
  }
  return nullptr;
}

// Messages carry names, addresses and server texts: written for the terminal.
void writeErrorLine(std::ostream& err, const std::string& message) {
  err << "zul: " << platform::display(message) << "\n";
}

// Maps a handler's result to the exit status, writing the error line where
// the dispatcher owes one.
int exitStatus(const Status& result, std::ostream& err) {
  if (result) return 0;
  const Error& e = result.error();
  // A help request counts as success and exits 0.
  if (errors::Is(e, platform::FlagHelp())) return 0;
  const bool printed = errors::As<printedFailure>(e) != nullptr;
  // Usage failures always get their line written here and exit 2.
  if (errors::As<usageFailure>(e)) {
    writeErrorLine(err, e.message());
    return 2;
  }
  // Report failures exit 3, and no line is written here.
  if (errors::As<reportFailure>(e)) return 3;
  if (!printed) writeErrorLine(err, e.message());
  // Codes that networkExitCode recognizes take priority over 1, and they are returned after the
  // line has been written.
  if (auto [status, known] = networkExitCode(e); known) return status;
  return 1;
}

}  // namespace

std::string usageText() {
  std::string text = fmt::format("zul \u2014 Zulane reference tools ({})\n\n", kVersion);
  text += "Usage:\n";
  text += "  zul [--data-dir DIRECTORY] [--offline] [--json] <command> [options] [arguments]\n\n";
  text += "Commands:\n";
  for (const Command& c : kCommands) {
    // Words are padded to 11 columns so the summaries line up; e.g. "init" is followed by 7
    // spaces.
    text += fmt::format("  {:<11}{}\n", c.word, c.summary);
  }
  text += "\nUse \"zul <command> --help\" for command options. Offline mode blocks DNS and HTTP.";
  return text;
}

// Only leading options are taken. Scanning stops at the first argument that is not one of the
// three, so in "zul pack --json" the --json goes to pack. Repeats are allowed, and the last
// --data-dir wins.
Result<GlobalOptions> parseGlobalOptions(const Args& args, Args* rest) {
  GlobalOptions opts;
  size_t i = 0;
  while (i < args.size()) {
    const std::string& a = args[i];
    if (a == "--json") {
      opts.json = true;
      i++;
    } else if (a == "--offline") {
      opts.offline = true;
      i++;
    } else if (a == "--data-dir") {
      // A missing or empty value is refused, and run then exits 2.
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        return Fail("--data-dir requires a directory");
      }
      opts.data_dir = args[i + 1];
      i += 2;
    } else {
      break;
    }
  }
  // rest starts at the first argument that is not a global option, which is the command word.
  rest->assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return opts;
}

int run(const Args& args, std::ostream& out, std::ostream& err) {
  Args rest;
  auto global = parseGlobalOptions(args, &rest);
  if (!global) {
    writeErrorLine(err, global.error().message());
    return 2;
  }
  // Help is recognized only in the command position; "zul pack --help" goes to pack's own flag
  // parser.
  if (rest.empty() || rest[0] == "--help" || rest[0] == "-h" || rest[0] == "help") {
    out << usageText() << "\n";
    return 0;
  }
  const std::string& word = rest[0];
  const Args tail(rest.begin() + 1, rest.end());
  const Command* command = findCommand(word);
  if (!command) {
    writeErrorLine(err, "unknown command " + platform::quote(word));
    return 2;
  }
  const Status result = command->handler(*global, word, tail, out, err);
  // The flush comes before exitStatus can write to err, so whatever the handler wrote to out is
  // sent out before any error line.
  out.flush();
  return exitStatus(result, err);
}

}  // namespace zul::cli
