// Small file helpers for the command tests: whole files read and written
// the plain way, outside the code under test.
#ifndef ZUL_TESTS_CLI_TEST_FILES_H_
#define ZUL_TESTS_CLI_TEST_FILES_H_

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/digest.h"

namespace zul::testing {

inline std::string Hash(const std::string& bytes) { return platform::Sha256Hex(bytes); }

// The whole file, or "" when it cannot be read.
inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes bytes to path, making its directories and replacing what was there.
inline void Spit(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace zul::testing

#endif  // ZUL_TESTS_CLI_TEST_FILES_H_
