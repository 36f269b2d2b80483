// Opening the system browser without exposing the session token.
#include <fcntl.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

#include "cli/browse.h"
#include "platform/fs.h"
#include "platform/html.h"

extern char** environ;

namespace zul::cli {
namespace {

constexpr const char* kLauncher = "xdg-open";
constexpr const char* kPageName = "zul-browser.html";
// A page's directory is "zul-browse-<pid>-" and mkdtemp's six characters,
// so that a later run can tell whether the run that made it is gone.
constexpr std::string_view kDirPrefix = "zul-browse-";

// The per-user runtime directory where there is one, else the temporary
// directory. The page's own directory below it is private either way.
std::string privateParent() {
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && v[0] == '/') return v;
  }
  return "/tmp";
}

// The pid in the name of a page's directory, or 0 for any other name.
pid_t pageOwner(std::string_view name) {
  if (!name.starts_with(kDirPrefix)) return 0;
  name.remove_prefix(kDirPrefix.size());
  const size_t dash = name.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash > 9 || name.size() - dash - 1 != 6) return 0;
  pid_t pid = 0;
  for (char c : name.substr(0, dash)) {
    if (c < '0' || c > '9') return 0;
    pid = pid * 10 + (c - '0');
  }
  return pid;
}

// Another user's process answers EPERM and counts as running.
bool processGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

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

void removeStalePages() {
  auto parent = platform::Directory::Open(privateParent());
  if (!parent) return;
  auto entries = parent->List("");
  if (!entries) return;
  const uid_t uid = ::geteuid();
  for (const platform::DirEntry& e : *entries) {
    const pid_t pid = pageOwner(e.name);
    if (pid <= 0 || pid == ::getpid() || !S_ISDIR(e.st.st_mode) || e.st.st_uid != uid || !processGone(pid)) {
      continue;
    }
    auto dir = parent->Sub(e.name);
    if (!dir) continue;
    // Only a directory that holds the page and nothing else is left over
    // from a run; anything else there is not ours to remove.
    auto inside = dir->List("");
    if (!inside || inside->size() > 1 || (inside->size() == 1 && (*inside)[0].name != kPageName)) continue;
    if (!inside->empty() && !dir->Remove(kPageName)) continue;
    (void)parent->RemoveEmptyDirectory(e.name);
  }
}

Result<std::string> RedirectPage::Write(const std::string& url) {
  ZUL_ASSIGN_OR_RETURN(platform::Directory dir, platform::Directory::MakeUnique(
      privateParent() + "/" + std::string(kDirPrefix) + std::to_string(::getpid()) + "-"));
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
