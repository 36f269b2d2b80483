// Runs the built zul binary as a user would, capturing its output.
#ifndef ZUL_TESTS_CLI_ZUL_RUNNER_H_
#define ZUL_TESTS_CLI_ZUL_RUNNER_H_

#include <map>
#include <string>
#include <vector>

namespace zul::testing {

struct ZulRun {
  int status = -1;
  std::string out;
  std::string err;
};

// The status of a run that was killed for taking longer than its limit.
inline constexpr int kTimedOut = -2;

// Runs build/zul with args in dir (the current directory when empty), with
// the extra environment variables set (an empty value unsets one). A run
// still going after timeout_seconds is killed and reported as kTimedOut, so
// a hang fails its test instead of stopping the suite.
ZulRun RunZul(const std::vector<std::string>& args, const std::string& dir = "",
           const std::map<std::string, std::string>& env = {}, int timeout_seconds = 120);

// Runs another program the same way (a script of the project, for example).
ZulRun RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& dir = "",
                  const std::map<std::string, std::string>& env = {}, int timeout_seconds = 120);

// A fresh temporary directory, removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace zul::testing

#endif  // ZUL_TESTS_CLI_ZUL_RUNNER_H_
