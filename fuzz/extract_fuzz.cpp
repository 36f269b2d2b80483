// Extracts an arbitrary list of files into a fresh scratch directory and
// checks that nothing appears outside it. The input is split into records
// "name\0data\0"; a failed extraction must leave no directory behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "security/extract.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::vector<zul::security::File> files;
  while (!in.empty() && files.size() < 64) {
    const size_t a = in.find('\0');
    const std::string_view name = in.substr(0, a);
    in = a == std::string_view::npos ? std::string_view() : in.substr(a + 1);
    const size_t b = in.find('\0');
    const std::string_view body = in.substr(0, b);
    in = b == std::string_view::npos ? std::string_view() : in.substr(b + 1);
    files.push_back({std::string(name), std::string(body)});
  }
  char base_template[] = "/tmp/zul-extract-fuzz-XXXXXX";
  const fs::path base = mkdtemp(base_template);
  const fs::path out = base / "out";
  const auto st = zul::security::Extract(files, out.string());
  if (!st && fs::exists(out)) __builtin_trap();
  for (const auto& entry : fs::directory_iterator(base)) {
    if (entry.path() != out) __builtin_trap();  // something escaped the new directory
  }
  fs::remove_all(base);
  return 0;
}
