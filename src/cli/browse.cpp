// zul browse and zul open: start the loopback browser, print its one
// address, and serve until Ctrl+C or a termination request.
#include "cli/browse.h"

#include <pthread.h>

#include <chrono>
#include <csignal>

#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/open_library.h"
#include "cli/output.h"
#include "cli/preview_build.h"
#include "cli/preview_runner.h"
#include "localapi/server.h"
#include "platform/flags.h"
#include "platform/fs.h"
#include "storage/config.h"
#include "platform/version.h"
#include "evaluation/cartridge.h"

namespace zul::cli {
namespace {

using platform::kVersion;
constexpr const char* kHost = "127.0.0.1";
constexpr auto kShutdownGrace = std::chrono::seconds(5);

// Blocks SIGINT and SIGTERM in the calling thread, and so in every thread
// started after it, until destroyed; Wait takes the first of them.
class InterruptWait {
 public:
  InterruptWait() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
  }
  ~InterruptWait() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  InterruptWait(const InterruptWait&) = delete;
  InterruptWait& operator=(const InterruptWait&) = delete;

  void Wait() {
    int sig = 0;
    while (sigwait(&set_, &sig) != 0) {
    }
  }

 private:
  sigset_t set_;
  sigset_t old_;
};

bool isAddress(const std::string& target) { return target.starts_with("zul://"); }

// The address of an imported cartridge file.
Result<std::string> importTarget(storage::Library& library, const std::string& path) {
  ZUL_ASSIGN_OR_RETURN(std::string bytes, evaluation::ReadFile(path));
  storage::ImportOptions options;
  options.source = "cli-open";
  ZUL_ASSIGN_OR_RETURN(storage::ImportResult imported, library.Import(platform::Context(), bytes, options));
  return "zul://sha256/" + imported.object.hash;
}

// The configuration a preview follows (the external-link setting): the data
// directory's when it has one, else the defaults. Nothing is created.
Result<storage::Config> previewConfig(const std::string& data_dir) {
  ZUL_ASSIGN_OR_RETURN(std::string root, storage::DefaultDataDirectory(data_dir));
  auto config = platform::Lstat(root + "/config.json");
  if (!config) {
    if (platform::IsNotExist(config.error())) return storage::defaultConfig(root);
    return Fail(config.error());
  }
  return storage::loadConfig(root);
}

// Writes the ready banner with url and opens the system browser unless
// no_open.
void announce(const std::string& url, bool no_open, RedirectPage& page, std::ostream& out) {
  out << fmt::format(
      "Zulane {}\n\nStarting local browser...\nListening on: {}\n\nBrowser ready. Press Ctrl+C to stop.\n", kVersion,
      url);
  if (!no_open) {
    if (auto launched = openSystemBrowser(url, page); !launched) {
      out << fmt::format(
          "Could not open the system browser automatically: {}\nOpen the address above manually.\n",
          display(launched.error().message()));
    }
  }
  out.flush();
}

// zul open DIRECTORY: the publication built in memory and shown as it is
// edited; no library is opened and nothing is written.
Status startPreview(const std::string& data_dir, int64_t port, bool no_open, const std::string& directory,
                    std::ostream& out, std::ostream& err) {
  ZUL_ASSIGN_OR_RETURN(storage::Config config, previewConfig(data_dir));
  removeStalePages();
  auto preview = std::make_shared<browser::Preview>(directory, kPreviewCover);
  // Before any thread exists, so that the signals reach only Wait.
  InterruptWait interrupt;
  ZUL_ASSIGN_OR_RETURN(auto runner, PreviewRunner::Start(directory, preview, err));
  auto service = std::make_shared<browser::Service>(preview, std::move(config));
  ZUL_ASSIGN_OR_RETURN(auto server, localapi::Server::New(service, kHost, port));
  ZUL_RETURN_IF_ERROR(server->Start());
  RedirectPage page;
  announce(server->URL() + "&preview=1", no_open, page, out);
  out << "Previewing " << display(directory) << ": saved changes show at once; nothing is stored.\n" << std::flush;

  interrupt.Wait();
  // Waiting pages answer now rather than hold the shutdown.
  preview->Close();
  runner.reset();
  return server->Shutdown(platform::Context::WithTimeout(kShutdownGrace));
}

// A target that opens as a directory is a publication to preview.
bool isDirectory(const std::string& target) { return static_cast<bool>(platform::Directory::Open(target)); }

Status startBrowser(const std::string& data_dir, bool offline, bool json, int64_t port, bool no_open,
                    std::string target, std::ostream& out) {
  // The heads, locations and identities are built when an operation first
  // needs them: the listing, the first thing the interface asks for, does
  // not.
  ZUL_ASSIGN_OR_RETURN(auto library, openLibrary(data_dir, offline, json, storage::Records::kCatalogue));
  // Pages of runs killed without a chance to clean up carry their dead
  // session tokens; this run removes them whether or not it writes one.
  removeStalePages();
  if (!target.empty() && !isAddress(target)) {
    ZUL_ASSIGN_OR_RETURN(target, importTarget(*library, target));
  }
  // Before any server thread exists, so that the signals reach only Wait.
  InterruptWait interrupt;
  ZUL_ASSIGN_OR_RETURN(auto server, localapi::Server::New(library, kHost, port));
  ZUL_RETURN_IF_ERROR(server->Start());

  std::string url = server->URL();
  if (!target.empty()) url += "&open=" + queryEscape(target);
  RedirectPage page;
  announce(url, no_open, page, out);

  interrupt.Wait();
  return server->Shutdown(platform::Context::WithTimeout(kShutdownGrace));
}

}  // namespace

Status commandBrowse(const GlobalOptions& global, const std::string& word, const Args& args, std::ostream& out,
                     std::ostream& err) {
  const bool open = word == "open";
  platform::FlagSet flags(open ? "Usage: zul open [--port 0] [--no-open] zul://...|CARTRIDGE.zul.png|DIRECTORY"
                               : "Usage: zul browse [--port 0] [--no-open]",
                          err);
  int64_t port = 0;
  bool no_open = false;
  flags.Int("port", &port, 0, "loopback port; 0 selects an available port");
  flags.Bool("no-open", &no_open, false, "do not open the system browser");
  ZUL_RETURN_IF_ERROR(flags.Parse(args));
  std::string target;
  if (open) {
    if (flags.args().size() != 1) return Fail(usagef("open requires an ZUL address or cartridge path"));
    target = flags.args()[0];
    if (!isAddress(target) && isDirectory(target)) return startPreview(global.data_dir, port, no_open, target, out, err);
  } else if (!flags.args().empty()) {
    return Fail(usagef("browse takes no positional arguments"));
  }
  return startBrowser(global.data_dir, global.offline, global.json, port, no_open, target, out);
}

}  // namespace zul::cli
