// A running `zul browse` or `zul open` whose standard output is read as it
// comes, for tests that talk to the server it starts.
#ifndef ZUL_TESTS_CLI_BROWSER_PROCESS_H_
#define ZUL_TESTS_CLI_BROWSER_PROCESS_H_

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/spawn.h"

namespace zul::testing {

// The process is killed on destruction if a test left it running.
class Browser {
 public:
  using Clock = std::chrono::steady_clock;

  Browser(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    Command cmd;
    cmd.program = ZUL_BINARY;
    cmd.args = args;
    cmd.env = env;
    cmd.in = "";
    cmd.err = "";
    cmd.out_fd = fds[1];
    pid_ = Spawn(cmd);
    close(fds[1]);
    out_fd_ = fds[0];
  }
  ~Browser() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_fd_ >= 0) close(out_fd_);
  }
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  // Reads standard output until it holds text or the process ends (at
  // most 20 seconds); returns everything read so far.
  const std::string& ReadUntil(const std::string& text) {
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (out_.find(text) == std::string::npos && Clock::now() < deadline) {
      pollfd p{out_fd_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[4096];
      const ssize_t n = read(out_fd_, buf, sizeof buf);
      if (n <= 0) break;
      out_.append(buf, static_cast<size_t>(n));
    }
    return out_;
  }

  // Sends sig and waits up to limit for the exit; the exit status, or -1
  // when the process did not end in time.
  int Stop(int sig, std::chrono::milliseconds limit) {
    kill(pid_, sig);
    const auto deadline = Clock::now() + limit;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() > deadline) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  bool exited_ = false;
  std::string out_;
};

// The text of a file under /proc, read whole.
inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A field of /proc/<pid>/status in KiB; -1 when absent.
inline long statusKiB(pid_t pid, const std::string& field) {
  std::smatch m;
  const std::string status = slurp("/proc/" + std::to_string(pid) + "/status");
  if (!std::regex_search(status, m, std::regex(field + ":\\s+([0-9]+) kB"))) return -1;
  return std::stol(m[1]);
}

// Starts the peak (VmHWM) afresh from the current resident size.
inline bool resetPeak(pid_t pid) {
  std::ofstream clear("/proc/" + std::to_string(pid) + "/clear_refs");
  clear << "5";
  return static_cast<bool>(clear.flush());
}

}  // namespace zul::testing

#endif  // ZUL_TESTS_CLI_BROWSER_PROCESS_H_
