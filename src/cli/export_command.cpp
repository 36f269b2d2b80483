// zul export: writes a stored object back out byte for byte.
#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/files.h"
#include "cli/library_output.h"
#include "cli/open_library.h"
#include "cli/output.h"
#include "platform/flags.h"

namespace zul::cli {

Status commandExport(const GlobalOptions& global, const Args& args, std::ostream& out, std::ostream& err) {
  platform::FlagSet flags("Usage: zul export --out OUTPUT.zul.png SHA256", err);
  std::string out_path;
  flags.String("out", &out_path, "", "new cartridge path (required)");
  ZUL_RETURN_IF_ERROR(flags.Parse(args));
  // --out defaults to empty, so leaving it out is a usage failure, as is giving zero hashes or
  // more than one.
  if (flags.args().size() != 1 || out_path.empty()) return Fail(usagef("export requires a hash and --out"));
  const std::string& arg = flags.args()[0];
  ZUL_ASSIGN_OR_RETURN(auto lib, openLibrary(global.data_dir, global.offline, global.json));
  // Export receives the hash after stripHashPrefix, while the JSON reply below echoes the argument
  // as it was typed.
  ZUL_ASSIGN_OR_RETURN(std::string bytes, lib->Export(stripHashPrefix(arg)));
  // This never replaces an existing file, so exporting onto a path that exists fails before
  // anything is printed.
  ZUL_RETURN_IF_ERROR(writeAtomicNew(out_path, bytes));
  if (global.json) {
    writeJSON(out, platform::Json::Object({
                       {"bytes", platform::Json::Int(static_cast<int64_t>(bytes.size()))},
                       {"path", platform::Json::String(out_path)},
                       {"sha256", platform::Json::String(arg)},
                   }));
  } else {
    out << fmt::format("exported {} ({} bytes)\n", display(out_path), bytes.size());
  }
  return {};
}

}  // namespace zul::cli
