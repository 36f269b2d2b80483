// zul-manual OUTPUT_DIRECTORY: writes zul.1 and zul.bash there. Run by the
// build; whatever the command table and the handlers' option sets say is
// what the manual page and the completion say.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iostream>

#include "manual/completion.h"
#include "manual/describe.h"
#include "manual/roff.h"

namespace {

// Writes beside the target and renames, so that a failed run leaves no
// half-written file for the build to take as current.
bool writeFile(const std::filesystem::path& path, const std::string& text) {
  const std::filesystem::path tmp = path.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) return false;
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  return !ec;
}

int generate(const std::filesystem::path& dir, const std::string& scratch) {
  auto tool = zul::manual::Describe(scratch);
  if (!tool) {
    std::cerr << "zul-manual: " << tool.error().message() << "\n";
    return 1;
  }
  auto page = zul::manual::ManPage(*tool);
  if (!page) {
    std::cerr << "zul-manual: " << page.error().message() << "\n";
    return 1;
  }
  if (!writeFile(dir / "zul.1", *page) || !writeFile(dir / "zul.bash", zul::manual::BashCompletion(*tool))) {
    std::cerr << "zul-manual: cannot write into " << dir << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: zul-manual OUTPUT_DIRECTORY\n";
    return 2;
  }
  // Handlers that open the library before reading their options open an
  // empty one here.
  std::string scratch = std::string(argv[1]) + "/zul-manual.XXXXXX";
  if (mkdtemp(scratch.data()) == nullptr) {
    std::cerr << "zul-manual: cannot create a scratch directory in " << argv[1] << "\n";
    return 1;
  }
  const int status = generate(argv[1], scratch + "/data");
  std::error_code ec;
  std::filesystem::remove_all(scratch, ec);
  return status;
}
