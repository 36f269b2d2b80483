#include "cli/library_output.h"

#include <fmt/format.h>

#include "cli/output.h"

namespace zul::cli {

std::string stripHashPrefix(const std::string& arg) {
  constexpr std::string_view kPrefix = "sha256:";
  if (arg.size() > kPrefix.size() && arg.starts_with(kPrefix)) return arg.substr(kPrefix.size());
  return arg;
}

void writeIssueLines(std::ostream& out, const std::vector<storage::Issue>& issues) {
  for (const storage::Issue& i : issues) {
    // A finding about a file rather than an object names the file.
    const std::string& subject = i.hash.empty() ? i.path : i.hash;
    out << fmt::format("{} {} {}\n", display(i.code), display(subject), display(i.detail));
  }
}

}  // namespace zul::cli
