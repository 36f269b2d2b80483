/*
 * TempDir and RunProgram let a test run a program as a separate process and read back everything
 * it wrote. RunProgram redirects the child's standard output and error into two files inside its
 * own TempDir. It polls the child until it exits or a deadline passes, reads both files, and the
 * TempDir then deletes them. RunZul is RunProgram applied to ZUL_BINARY. TempDir's destructor
 * first gives the owner full access to every real directory in the tree, so that remove_all can
 * delete what a test left read-only.
 */
#include "cli/zul_runner.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/spawn.h"

namespace zul::testing {
namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TempDir::TempDir() {
  // mkdtemp replaces the trailing XXXXXX in the buffer with unique characters and creates the
  // directory, so tmpl.data() must point to writable storage.
  std::string tmpl = (std::filesystem::temp_directory_path() / "zul-test-XXXXXX").string();
  path_ = mkdtemp(tmpl.data());
}

TempDir::~TempDir() {
  // The error_code overloads keep the destructor from throwing; any failure just ends the walk or
  // the removal.
  std::error_code ec;
  // Tests may leave read-only directories behind; make them removable first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Symlinked directories are skipped because permissions follows links and would change a
    // target outside the tree.
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      // The owner bits are added before increment() descends into the directory, so a directory
      // left unreadable can still be listed and then emptied.
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
  }
  std::filesystem::remove_all(path_, ec);
}

ZulRun RunZul(const std::vector<std::string>& args, const std::string& dir,
           const std::map<std::string, std::string>& env, int timeout_seconds) {
  return RunProgram(ZUL_BINARY, args, dir, env, timeout_seconds);
}

ZulRun RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                  const std::map<std::string, std::string>& env, int timeout_seconds) {
  // The capture files live in their own directory, so concurrent runs never share output files; it
  // is removed when this function returns, after both files are read.
  TempDir io;
  const std::string out_path = io / "out";
  const std::string err_path = io / "err";
  Command cmd;
  cmd.program = program;
  cmd.args = args;
  cmd.env = env;
  cmd.dir = dir;
  cmd.out = out_path;
  cmd.err = err_path;
  const pid_t pid = Spawn(cmd);
  int wstatus = 0;
  bool timed_out = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  // With WNOHANG, waitpid returns 0 while the child is still running, so this loop polls every 5
  // ms until the deadline.
  while (waitpid(pid, &wstatus, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // The blocking waitpid reaps the killed child so that it does not linger as a zombie.
      waitpid(pid, &wstatus, 0);
      timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ZulRun r;
  // Timeout is tested first because the SIGKILL would otherwise read as 128 + 9 = 137; any other
  // signal maps the same way, so SIGSEGV (11) gives 139, and a normal exit keeps its own code.
  r.status = timed_out ? kTimedOut : WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  r.out = slurp(out_path);
  r.err = slurp(err_path);
  return r;
}

}  // namespace zul::testing
