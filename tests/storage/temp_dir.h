// A fresh directory for one test, removed with everything in it afterwards.
#ifndef ZUL_TESTS_STORAGE_TEMP_DIR_H_
#define ZUL_TESTS_STORAGE_TEMP_DIR_H_

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace zul::storage::testing {

// Each instance owns a new, uniquely named directory under the system temp directory, and its
// destructor deletes it with all its contents.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zul-storage-XXXXXX").string();
    // mkdtemp fills in the six X's in place, which is why the template is passed as a writable
    // buffer.
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void WriteText(const std::string& path, const std::string& text) {
  // Missing parent directories are created before the file is opened.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace zul::storage::testing

#endif  // ZUL_TESTS_STORAGE_TEMP_DIR_H_
