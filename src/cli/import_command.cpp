// zul import: brings local cartridge files into the library.
#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/open_library.h"
#include "cli/output.h"
#include "platform/flags.h"
#include "evaluation/cartridge.h"
#include "evaluation/validation_error.h"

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

// The failure a single import reports: a refused cartridge ends like a
// refused report (exit status 3, nothing printed), anything else as itself.
Error importFailure(const Error& err) {
  if (const auto* invalid = errors::As<evaluation::ValidationError>(err)) return reportFailureOf(*invalid);
  return err;
}

// The result line, and on standard error what a conflict means for the head.
void printResult(const storage::ImportResult& result, std::ostream& out, std::ostream& err) {
  out << fmt::format("{} {} version {}: {}\n", display(result.object.hash), display(result.object.name),
                     result.object.version, display(result.disposition));
  warnNotContinued(result, err);
}

}  // namespace

Status commandImport(const GlobalOptions& global, const Args& args, std::ostream& out, std::ostream& err) {
  // The usage line is the one scripts know; several files are accepted too.
  platform::FlagSet flags("Usage: zul import [--source LABEL] [--accept-unverified-chain] CARTRIDGE.zul.png", err);
  storage::ImportOptions options;
  flags.String("source", &options.source, "local", "non-secret local origin label");
  flags.Bool("accept-unverified-chain", &options.accept_unverified_chain, false,
             "promote despite an unverified predecessor chain");
  ZUL_RETURN_IF_ERROR(flags.Parse(args));
  const std::vector<std::string>& files = flags.args();
  if (files.empty()) return Fail(usagef("import requires one local cartridge"));

  // Every file is read before the library is touched; a file that cannot be
  // read is that file's result.
  std::vector<Result<std::string>> bytes;
  for (const std::string& file : files) bytes.push_back(evaluation::ReadFile(file));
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
      printResult(*result, out, err);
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
      printResult(*result, out, err);
    }
    if (result) continue;
    if (!global.json) err << "zul: " << display(files[i] + ": " + result.error().message()) << "\n";
    if (!first) first = importFailure(errors::Wrap(result.error(), files[i] + ": "));
  }
  if (global.json) writeJSON(out, list);
  if (first) return Fail(errors::Make<printedFailure>(*first));
  return {};
}

}  // namespace zul::cli
