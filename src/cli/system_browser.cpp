// Opening the system browser without exposing the session token.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "cli/browse.h"
#include "platform/fs.h"
#include "platform/html.h"

extern char** environ;

namespace zul::cli {
namespace {

constexpr const char* kLauncher = "xdg-open";
constexpr const char* kPageName = "zul-browser.html";

// The per-user runtime directory where there is one, else the temporary
// directory. The page's own directory below it is private either way.
std::string privateParent() {
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && v[0] == '/') return v;
  }
  return "/tmp";
}

Error spawnFailure(const char* op, int err) {
  return errors::New(std::string(op) + " " + kLauncher + ": " + std::strerror(err));
}

}  // namespace

std::string queryEscape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

RedirectPage::~RedirectPage() {
  if (!dir_.empty()) (void)platform::RemoveTree(dir_);
}

Result<std::string> RedirectPage::Write(const std::string& url) {
  ZUL_ASSIGN_OR_RETURN(platform::Directory dir, platform::Directory::MakeUnique(privateParent() + "/zul-browse-"));
  dir_ = dir.path();  // owner-only, as every fresh unique directory
  const std::string href = platform::EscapeHTML(url);
  const std::string page =
      "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"referrer\" content=\"no-referrer\">"
      "<meta http-equiv=\"refresh\" content=\"0;url=" + href + "\">"
      "<title>Zulane Browser</title></head>\n<body><p><a href=\"" + href +
      "\">Open the Zulane Browser</a></p></body></html>\n";
  ZUL_RETURN_IF_ERROR(dir.WriteNew(kPageName, page, 0600));
  return dir.Show(kPageName);
}

Status openSystemBrowser(const std::string& url, RedirectPage& page) {
  ZUL_ASSIGN_OR_RETURN(std::string path, page.Write(url));

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The launcher gets default signal handling and an empty mask (the
  // command blocks SIGINT and SIGTERM for itself), and its own process
  // group, so that Ctrl+C in the terminal stops zul but not the browser.
  sigset_t none;
  sigset_t defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  // Its output would mix with the address printed on standard output.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

  char* argv[] = {const_cast<char*>(kLauncher), path.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, kLauncher, &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return Fail(spawnFailure("cannot start", rc));
  // Reaped in the background so that no zombie remains; never awaited.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace zul::cli
