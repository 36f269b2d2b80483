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
namespace {

// A second "version 1" imports with exit status 0 and the word
// VERSION_CONFLICT; says what became of the head and what would continue it.
void warnNotContinued(const storage::ImportResult& r, std::ostream& err) {
  const std::string& d = r.disposition;
  if (d != "VERSION_CONFLICT" && d != "BRANCH_CONFLICT" && d != "UNVERIFIED_CHAIN") return;
  if (r.head.version == 0) {
    err << fmt::format("warning: stored, but another edition of \"{}\" has version {}; no head was chosen\n",
                       display(r.object.name), r.object.version);
    return;
  }
  err << fmt::format(
      "warning: stored, but the accepted head of \"{}\" stays version {} ({}); the edition that continues "
      "it has \"version\" {} and \"previous_release\" \"sha256:{}\"{}\n",
      display(r.head.name), r.head.version, display(r.head.hash), r.head.version + 1, display(r.head.hash),
      d == "VERSION_CONFLICT" ? "" : "; --accept-unverified-chain makes this one the head all the same");
}

}  // namespace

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
    out << fmt::format("{} {} version {}: {}\n", display(result->object.hash), display(result->object.name),
                       result->object.version, display(result->disposition));
  }
  warnNotContinued(*result, err);
  return {};
}

}  // namespace zul::cli
