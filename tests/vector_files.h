// Reading the public conformance vectors in tests.
#ifndef ZUL_TESTS_VECTOR_FILES_H_
#define ZUL_TESTS_VECTOR_FILES_H_

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zul::testing {

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The string values of every member with this name, in file order. The
// vector files are flat arrays of objects with hex string members.
inline std::vector<std::string> Values(const std::string& text, const std::string& name) {
  std::vector<std::string> out;
  const std::string key = "\"" + name + "\"";
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
    const size_t open = text.find('"', text.find(':', at + key.size()) + 1);
    out.push_back(text.substr(open + 1, text.find('"', open + 1) - open - 1));
  }
  return out;
}

}  // namespace zul::testing

#endif  // ZUL_TESTS_VECTOR_FILES_H_
