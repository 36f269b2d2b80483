// zul unpack: a valid cartridge's files into a new directory.
#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/output.h"
#include "platform/flags.h"
#include "evaluation/cartridge.h"
#include "evaluation/validation_error.h"

namespace zul::cli {

// Reads the whole cartridge and unpacks it into dir. A ValidationError is turned into a report
// failure through reportFailureOf, other errors are returned unchanged, and the success line is
// printed only after Unpack succeeds.
Status commandUnpack(const Args& args, std::ostream& out, std::ostream& err) {
  platform::FlagSet flags("Usage: zul unpack --out NEW_DIRECTORY CARTRIDGE.zul.png", err);
  std::string dir;
  flags.String("out", &dir, "", "new output directory (required)");
  ZUL_RETURN_IF_ERROR(flags.Parse(args));
  if (flags.args().size() != 1 || dir.empty()) return Fail(usagef("unpack requires a cartridge and --out"));
  ZUL_ASSIGN_OR_RETURN(std::string data, evaluation::ReadFile(flags.args()[0]));
  if (Status st = evaluation::Unpack(data, dir); !st) {
    if (const auto* invalid = errors::As<evaluation::ValidationError>(st.error())) return Fail(reportFailureOf(*invalid));
    return st;
  }
  out << "extracted to " << display(dir) << "\n";
  return {};
}

}  // namespace zul::cli
