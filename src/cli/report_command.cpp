// zul inspect, verify and validate: evaluate one cartridge file and print
// its report.
#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/output.h"
#include "platform/flags.h"
#include "evaluation/cartridge.h"
#include "evaluation/evaluate.h"

namespace zul::cli {
namespace {

// Human form of inspect: state, hashes, cover size and entry count, followed by the manifest
// fields only when the report carries a manifest.
void printInspect(std::ostream& out, const evaluation::Report& r) {
  out << fmt::format("state: {}\nH_png: {}\nH_zip: {}\nH_cover: {}\ncover: {}x{}\nentries: {}\n", r.state, r.h_png,
                     r.h_zip, r.h_cover, r.width, r.height, r.files);
  if (!r.manifest) return;
  const evaluation::Metadata& m = *r.manifest;
  out << fmt::format("name: {}\ntitle: {}\nprofile: {}\ntype: {}\nversion: {}\nentrypoint: {}\npublic key: {}\n",
                     display(m.name), display(m.title), display(m.profile), display(m.type), m.version,
                     display(m.entrypoint), display(m.public_key));
}

}  // namespace

Status commandReport(const std::string& word, const Args& args, std::ostream& out, std::ostream& err) {
  platform::FlagSet flags(fmt::format("Usage: zul {} [--json] CARTRIDGE.zul.png", word), err);
  bool json = false;
  std::vector<std::string> trusted;
  flags.Bool("json", &json, false, "write machine-readable JSON");
  // Only verify registers --trust, so for inspect and validate the trusted list always stays
  // empty.
  if (word == "verify") flags.StringList("trust", &trusted, "locally trusted full public key; repeatable");
  ZUL_RETURN_IF_ERROR(flags.Parse(args));
  if (flags.args().size() != 1) return Fail(usagef("{} requires exactly one cartridge", word));
  ZUL_ASSIGN_OR_RETURN(platform::FileView file, evaluation::ViewFile(flags.args()[0]));

  // Only verify takes trusted keys; inspect and validate both run Validate and differ only in how
  // the report is printed.
  const evaluation::Report report = word == "verify" ? evaluation::Verify(file.bytes(), trusted) : evaluation::Validate(file.bytes());
  // If the file changed while it was being evaluated, the command fails here before any report is
  // printed.
  ZUL_RETURN_IF_ERROR(file.CheckUnchanged());
  if (json) {
    writeJSON(out, evaluation::ReportJson(report));
  } else if (word == "inspect") {
    printInspect(out, report);
  } else {
    out << report.state << "\n";
  }
  // An invalid cartridge still gets its report printed, then fails with a reportFailure carrying
  // that report. The error line goes to err only in human form, after out is flushed so the two
  // streams appear in order.
  if (report.valid) return {};
  if (!json && !report.error.empty()) {
    out.flush();
    err << report.error << ": " << display(report.detail) << "\n";
  }
  return Fail(errors::Make<reportFailure>(report));
}

}  // namespace zul::cli
