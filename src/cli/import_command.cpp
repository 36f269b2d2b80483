// zul import: brings a local cartridge file into the library.
#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/open_library.h"
#include "cli/output.h"
#include "platform/flags.h"
#include "zul/cartridge.h"
#include "zul/validation_error.h"

namespace zul::cli {

Status commandImport(const GlobalOptions& global, const Args& args, std::ostream& out, std::ostream& err) {
  platform::FlagSet flags("Usage: zul import [--source LABEL] [--accept-unverified-chain] CARTRIDGE.zul.png",
                          err);
  storage::ImportOptions options;
  flags.String("source", &options.source, "local", "non-secret local origin label");
  flags.Bool("accept-unverified-chain", &options.accept_unverified_chain, false,
             "promote despite an unverified predecessor chain");
  ZUL_RETURN_IF_ERROR(flags.Parse(args));
  if (flags.args().size() != 1) return Fail(usagef("import requires one local cartridge"));
  ZUL_ASSIGN_OR_RETURN(std::string bytes, zul::ReadFile(flags.args()[0]));
  ZUL_ASSIGN_OR_RETURN(auto lib, openLibrary(global.data_dir, global.offline, global.json));
  auto result = lib->Import(platform::Context(), bytes, options);
  if (!result) {
    // A refused cartridge ends like a refused report: exit status 3, with
    // nothing printed.
    if (const auto* invalid = errors::As<zul::ValidationError>(result.error())) {
      return Fail(reportFailureOf(*invalid));
    }
    return Fail(result.error());
  }
  if (global.json) {
    writeJSON(out, platform::ToJson(*result));
  } else {
    out << fmt::format("{} {} version {}: {}\n", result->object.hash, result->object.name,
                       result->object.version, result->disposition);
  }
  return {};
}

}  // namespace zul::cli
