// zul import: brings local cartridge files into the library.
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

// The failure a single import reports: a refused cartridge ends like a
// refused report (exit status 3, nothing printed), anything else as itself.
Error importFailure(const Error& err) {
  if (const auto* invalid = errors::As<zul::ValidationError>(err)) return reportFailureOf(*invalid);
  return err;
}

void printResult(const storage::ImportResult& result, std::ostream& out) {
  out << fmt::format("{} {} version {}: {}\n", result.object.hash, result.object.name, result.object.version,
                     result.disposition);
}

}  // namespace

Status commandImport(const GlobalOptions& global, const Args& args, std::ostream& out, std::ostream& err) {
  platform::FlagSet flags(
      "Usage: zul import [--source LABEL] [--accept-unverified-chain] CARTRIDGE.zul.png [CARTRIDGE.zul.png ...]",
      err);
  storage::ImportOptions options;
  flags.String("source", &options.source, "local", "non-secret local origin label");
  flags.Bool("accept-unverified-chain", &options.accept_unverified_chain, false,
             "promote despite an unverified predecessor chain");
  ZUL_RETURN_IF_ERROR(flags.Parse(args));
  const std::vector<std::string>& files = flags.args();
  if (files.empty()) return Fail(usagef("import requires at least one local cartridge"));

  // Every file is read before the library is touched; a file that cannot be
  // read is that file's result.
  std::vector<Result<std::string>> bytes;
  for (const std::string& file : files) bytes.push_back(zul::ReadFile(file));
  if (files.size() == 1 && !bytes[0]) return Fail(bytes[0].error());
  ZUL_ASSIGN_OR_RETURN(auto lib, openLibrary(global.data_dir, global.offline, global.json));
  std::vector<storage::ImportItem> items;
  std::vector<size_t> item_of(files.size(), SIZE_MAX);
  for (size_t i = 0; i < files.size(); i++) {
    if (!bytes[i]) continue;
    item_of[i] = items.size();
    items.push_back(storage::ImportItem{*bytes[i], options});
  }
  // One hold of the lock, one refresh and one write for the whole batch.
  std::vector<Result<storage::ImportResult>> imported = lib->ImportBatch(platform::Context(), items);
  auto resultOf = [&](size_t i) -> Result<storage::ImportResult> {
    if (!bytes[i]) return Fail(bytes[i].error());
    return imported[item_of[i]];
  };

  if (files.size() == 1) {
    auto result = resultOf(0);
    if (!result) return Fail(importFailure(result.error()));
    if (global.json) {
      writeJSON(out, platform::ToJson(*result));
    } else {
      printResult(*result, out);
    }
    return {};
  }

  // Several files: one result line per file, in order (failures on standard
  // error); the exit status is the one the first failed file would give
  // alone.
  std::optional<Error> first;
  platform::Json list = platform::Json::Array();
  for (size_t i = 0; i < files.size(); i++) {
    auto result = resultOf(i);
    if (global.json) {
      if (result) {
        list.push(platform::Json::Object(
            {{"file", platform::Json::String(files[i])}, {"result", platform::ToJson(*result)}}));
      } else {
        list.push(platform::Json::Object({{"file", platform::Json::String(files[i])},
                                          {"error", platform::Json::String(result.error().message())}}));
      }
    } else if (result) {
      printResult(*result, out);
    }
    if (result) continue;
    if (!global.json) err << "zul: " << files[i] << ": " << result.error().message() << "\n";
    if (!first) first = importFailure(errors::Wrap(result.error(), files[i] + ": "));
  }
  if (global.json) writeJSON(out, list);
  if (first) return Fail(errors::Make<printedFailure>(*first));
  return {};
}

}  // namespace zul::cli
