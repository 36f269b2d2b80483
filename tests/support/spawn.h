// Starts a program from a test that may have threads of its own (servers,
// swappers). After fork the child may only make async-signal-safe calls:
// another thread may have held the allocator's lock at that moment, and a
// child that allocates would wait for it forever. So argv, the environment
// and the file names are all built before the fork.
#ifndef ZUL_TESTS_SUPPORT_SPAWN_H_
#define ZUL_TESTS_SUPPORT_SPAWN_H_

#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

namespace zul::testing {

struct Command {
  std::string program;
  std::vector<std::string> args;              // after argv[0], which is program
  std::map<std::string, std::string> env;     // set over ours; an empty value unsets
  std::string dir;                            // the working directory; ours when empty
  std::string in = "/dev/null";               // files for fds 0, 1, 2, opened in the
                                              // child; an empty name keeps ours
  std::string out = "/dev/null";
  std::string err = "/dev/null";
  int out_fd = -1;                            // when set, used for fd 1 instead of out
};

// Forks and execs cmd; returns the child's pid, or -1 when fork failed.
inline pid_t Spawn(const Command& cmd) {
  std::vector<std::string> strings{cmd.program};
  strings.insert(strings.end(), cmd.args.begin(), cmd.args.end());
  std::vector<char*> argv;
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  std::map<std::string, std::string> vars;
  for (char** e = environ; *e != nullptr; e++) {
    const std::string entry = *e;
    const size_t eq = entry.find('=');
    if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [k, v] : cmd.env) {
    if (v.empty()) {
      vars.erase(k);
    } else {
      vars[k] = v;
    }
  }
  std::vector<std::string> entries;
  for (const auto& [k, v] : vars) entries.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (std::string& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);

  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (!cmd.dir.empty() && chdir(cmd.dir.c_str()) != 0) _exit(127);
  constexpr int kWrite = O_WRONLY | O_CREAT | O_TRUNC;
  const int in = cmd.in.empty() ? 0 : open(cmd.in.c_str(), O_RDONLY);
  const int out = cmd.out_fd >= 0 ? cmd.out_fd : cmd.out.empty() ? 1 : open(cmd.out.c_str(), kWrite, 0600);
  const int err = cmd.err.empty() ? 2 : open(cmd.err.c_str(), kWrite, 0600);
  if (in < 0 || out < 0 || err < 0) _exit(127);
  if (in != 0) dup2(in, 0);
  if (out != 1) dup2(out, 1);
  if (err != 2) dup2(err, 2);
  execve(argv[0], argv.data(), envp.data());
  _exit(127);
}

}  // namespace zul::testing

#endif  // ZUL_TESTS_SUPPORT_SPAWN_H_
