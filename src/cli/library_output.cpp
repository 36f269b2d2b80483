#include "cli/library_output.h"

#include <fmt/format.h>

namespace zul::cli {

std::string stripHashPrefix(const std::string& arg) {
  constexpr std::string_view kPrefix = "sha256:";
  if (arg.size() > kPrefix.size() && arg.starts_with(kPrefix)) return arg.substr(kPrefix.size());
  return arg;
}

void writeIssueLines(std::ostream& out, const std::vector<storage::Issue>& issues) {
  for (const storage::Issue& i : issues) out << fmt::format("{} {} {}\n", i.code, i.hash, i.detail);
}

}  // namespace zul::cli
