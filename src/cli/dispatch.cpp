#include "cli/dispatch.h"

#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/exit_code.h"
#include "cli/failure.h"
#include "platform/flags.h"
#include "platform/quote.h"
#include "platform/version.h"

namespace zul::cli {
namespace {

using platform::kFormat;
using platform::kProtocol;
using platform::kVersion;
constexpr const char* kSpecRevision = "0.01";

// How the dispatcher calls a command's handler.
enum class Route {
  kPlain,    // the handler alone: its own arguments, no global options
  kReport,   // commandReport, given the command word
  kNetwork,  // commandNetwork, with the global options
  kBrowse,   // commandBrowse, with the global options and the command word
  kVersion,  // run itself
};

struct Command {
  const char* word;
  const char* description;
  Route route;
  PlainHandler plain = nullptr;
};

// In the order of the usage text.
const Command kCommands[] = {
    {"init", "Create a minimal local publication", Route::kPlain, commandInit},
    {"keygen", "Generate an Ed25519 identity", Route::kPlain, commandKeygen},
    {"pack", "Pack a publication into an .zul.png cartridge", Route::kPlain, commandPack},
    {"unpack", "Validate and extract into a new directory", Route::kPlain, commandUnpack},
    {"inspect", "Show structural information and metadata", Route::kReport},
    {"verify", "Verify integrity and signature", Route::kReport},
    {"validate", "Run implemented conformance checks", Route::kReport},
    {"resolve", "Resolve an ZUL address through local or authorized sources", Route::kNetwork},
    {"fetch", "Download, validate, and store a cartridge", Route::kNetwork},
    {"import", "Import a local cartridge into the library", Route::kNetwork},
    {"export", "Export the exact original cartridge bytes", Route::kNetwork},
    {"library", "List, verify, or remove local objects", Route::kNetwork},
    {"links", "List signed peer references without network access", Route::kNetwork},
    {"discover", "Inspect references or resolve one explicitly", Route::kNetwork},
    {"publish", "Generate signed static hosting files; never deploys", Route::kNetwork},
    {"index", "Sign, inspect, or verify a static hosting index", Route::kNetwork},
    {"update", "Manually consult an authorized index for an update", Route::kNetwork},
    {"versions", "List known editions and the local publication head", Route::kNetwork},
    {"trust", "Administer explicit local identity trust", Route::kNetwork},
    {"config", "Show or change local client configuration", Route::kNetwork},
    {"doctor", "Check local configuration and object integrity; no network", Route::kNetwork},
    {"browse", "Start the loopback ZUL Browser", Route::kBrowse},
    {"open", "Open an ZUL address or local cartridge in the browser", Route::kBrowse},
    {"version", "Show software and protocol versions", Route::kVersion},
};

const Command* findCommand(const std::string& word) {
  for (const Command& c : kCommands) {
    if (word == c.word) return &c;
  }
  return nullptr;
}

void writeErrorLine(std::ostream& err, const std::string& message) {
  err << "zul: " << message << "\n";
}

// Maps a handler's result to the exit status, writing the error line where
// the dispatcher owes one.
int exitStatus(const Status& result, std::ostream& err) {
  if (result) return 0;
  const Error& e = result.error();
  if (errors::Is(e, platform::FlagHelp())) return 0;
  const bool printed = errors::As<printedFailure>(e) != nullptr;
  if (errors::As<usageFailure>(e)) {
    writeErrorLine(err, e.message());
    return 2;
  }
  if (errors::As<reportFailure>(e)) return 3;
  if (!printed) writeErrorLine(err, e.message());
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
    text += fmt::format("  {:<11}{}\n", c.word, c.description);
  }
  text += "\nUse \"zul <command> --help\" for command options. Offline mode blocks DNS and HTTP.";
  return text;
}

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
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        return Fail("--data-dir requires a directory");
      }
      opts.data_dir = args[i + 1];
      i += 2;
    } else {
      break;
    }
  }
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
  Status result;
  switch (command->route) {
    case Route::kVersion:
      if (!tail.empty()) {
        writeErrorLine(err, "version takes no arguments");
        return 2;
      }
      out << fmt::format("zul {}\nprotocol {}\nformat {}\nspecification revision {}\n", kVersion,
                         kProtocol, kFormat, kSpecRevision);
      return 0;
    case Route::kPlain:
      result = command->plain(tail, out, err);
      break;
    case Route::kReport:
      result = commandReport(word, tail, out, err);
      break;
    case Route::kNetwork:
      result = commandNetwork(*global, word, tail, out, err);
      break;
    case Route::kBrowse:
      result = commandBrowse(*global, word, tail, out, err);
      break;
  }
  out.flush();
  return exitStatus(result, err);
}

}  // namespace zul::cli
