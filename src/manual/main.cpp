// zul-manual OUTPUT_DIRECTORY: writes zul.1 and zul.bash there. Run by the
// build; whatever the command table and the handlers' option sets say is
// what the manual page and the completion say.
#include <iostream>
#include <string>

#include "manual/completion.h"
#include "manual/describe.h"
#include "manual/roff.h"
#include "platform/fs.h"

namespace {

int generate(const std::string& dir, const std::string& scratch) {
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
  // Each file is replaced in one rename, so that a failed run leaves no
  // half-written file for the build to take as current.
  auto out = zul::platform::Directory::Open(dir);
  zul::Status st = out ? out->WriteAtomic("zul.1", *page, 0644) : zul::Status(zul::Fail(out.error()));
  if (st) st = out->WriteAtomic("zul.bash", zul::manual::BashCompletion(*tool), 0644);
  if (!st) {
    std::cerr << "zul-manual: " << st.error().message() << "\n";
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
  auto scratch = zul::platform::Directory::MakeUnique(std::string(argv[1]) + "/zul-manual.");
  if (!scratch) {
    std::cerr << "zul-manual: cannot create a scratch directory: " << scratch.error().message() << "\n";
    return 1;
  }
  const int status = generate(argv[1], scratch->path() + "/data");
  (void)zul::platform::RemoveTree(scratch->path());
  return status;
}
