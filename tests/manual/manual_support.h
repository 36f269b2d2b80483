// What the manual tests share: a scratch directory, a shell command's output,
// and the tool as the manual describes it.
#ifndef ZUL_TESTS_MANUAL_MANUAL_SUPPORT_H_
#define ZUL_TESTS_MANUAL_MANUAL_SUPPORT_H_

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "manual/describe.h"

namespace zul::manual {

class Scratch {
 public:
  Scratch() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zul-manual-test.XXXXXX").string();
    path_ = mkdtemp(tmpl.data()) ? tmpl : "";
  }
  ~Scratch() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(path_ + "/" + name, std::ios::binary) << text;
  }

 private:
  std::string path_;
};

struct Shell {
  int status = -1;
  std::string out;
};

// Runs command with sh and reads its standard output.
inline Shell runShell(const std::string& command) {
  Shell result;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return result;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) result.out.append(buf, n);
  const int st = pclose(p);
  result.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return result;
}

// The tool as Describe sees it, asked with its own scratch data directory.
inline Tool describedTool() {
  Scratch scratch;
  auto tool = Describe(scratch / "data");
  if (!tool) return Tool{};
  return *tool;
}

}  // namespace zul::manual

#endif  // ZUL_TESTS_MANUAL_MANUAL_SUPPORT_H_
