// browse and open as a user runs them: the printed address, the running
// server, Ctrl+C, the cartridge imported by open, usage failures and the
// system browser launcher.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "cli/browse.h"
#include "cli/browser_process.h"
#include "cli/zul_runner.h"

namespace zul::testing {
namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Matches the whole output read so far: group 1 is the address, 2 the port, 3 the 64-hex-digit
// session token, 4 an optional &open= parameter and 5 anything printed after the banner line.
const std::regex kBanner(
    "Zulane 0\\.0\\.5-alpha\n\nStarting local browser\\.\\.\\.\nListening on: "
    "(http://127\\.0\\.0\\.1:([0-9]+)/\\?session=([0-9a-f]{64})(&open=[^\n]*)?)\n\n"
    "Browser ready\\. Press Ctrl\\+C to stop\\.\n([\\s\\S]*)");

// A path that cannot be opened gives an empty string; Zombies relies on this for /proc entries
// that have no stat file or have already gone.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The status code of one GET of target from the server on port; 0 when
// there was no answer.
int StatusCode(int port, const std::string& target) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  // Loopback only, where the server listens.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    // Connection: close asks the server to end the exchange after this one answer.
    const std::string request =
        "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
    if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
      char buf[256];
      // A single read of up to 256 bytes is enough for the status line; a failed connect or short
      // write leaves answer empty, and the result is then 0.
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n > 0) answer.assign(buf, static_cast<size_t>(n));
    }
  }
  close(fd);
  std::smatch m;
  // Only a status line at the very start counts; "HTTP/1.1 403 Forbidden" gives 403.
  return std::regex_search(answer, m, std::regex("^HTTP/1\\.1 ([0-9]{3}) ")) ? std::stoi(m[1]) : 0;
}

// Children of pid that have exited but were never reaped.
int Zombies(pid_t pid) {
  // Reads every /proc entry's stat file; after the command name come the state letter and the
  // parent pid.
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string stat = slurp(entry.path().string() + "/stat");
    // The command name in parentheses may hold spaces or ')', so the split is at the last ')': "42
    // (a) b) Z 17 ..." gives state Z and parent 17.
    const size_t close_paren = stat.rfind(')');
    if (close_paren == std::string::npos) continue;
    // +2 skips the ')' and the space after it.
    std::istringstream rest(stat.substr(close_paren + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == pid && state == 'Z') count++;
  }
  return count;
}

// Each test starts in a fresh temporary directory holding an initialised site, its packed
// cartridge site.zul.png, an empty run directory and a bin directory with no programs.
class BrowseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(zul({"init", "--title", "Field notes", "site"}).status, 0);
    ASSERT_EQ(zul({"pack", "--cover", "site/cover.png", "--out", "site.zul.png", "site"}).status, 0);
    fs::create_directories(tmp_ / "run");
    fs::create_directories(tmp_ / "empty-bin");
  }
  ZulRun zul(const std::vector<std::string>& args) { return RunZul(args, tmp_.path(), {}, 60); }
  // The data directory goes before the command, so every run in a test shares one library under
  // tmp_/lib.
  std::vector<std::string> browseArgs(std::vector<std::string> rest) const {
    std::vector<std::string> args = {"--data-dir", tmp_ / "lib"};
    args.insert(args.end(), rest.begin(), rest.end());
    return args;
  }
  // Only PATH and XDG_RUNTIME_DIR are set: PATH decides which launcher, if any, is found, and the
  // launcher tests expect pages under the runtime directory.
  std::map<std::string, std::string> env(const std::string& path) const {
    return {{"PATH", path}, {"XDG_RUNTIME_DIR", tmp_ / "run"}};
  }

  TempDir tmp_;
};

// Both signals must end the server with status 0 within five seconds, although Stop is allowed
// six.
TEST_F(BrowseTest, ServesUntilInterruptedOrTerminated) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    Browser b(browseArgs({"browse", "--no-open", "--port", "0"}), env(tmp_ / "empty-bin"));
    std::smatch m;
    const std::string out = b.ReadUntil("Ctrl+C to stop.\n");
    ASSERT_TRUE(std::regex_match(out, m, kBanner)) << out;
    const int port = std::stoi(m[2]);
    EXPECT_GT(port, 0);
    // browse has nothing to open, so the address carries no &open parameter.
    EXPECT_FALSE(m[4].matched);
    EXPECT_EQ(m[5], "") << "--no-open launches nothing and says nothing more";
    EXPECT_EQ(StatusCode(port, "/?session=" + m[3].str()), 200);
    // A well-formed token of the wrong value is refused with 403.
    EXPECT_EQ(StatusCode(port, "/?session=" + std::string(64, '0')), 403);

    const auto before = Clock::now();
    EXPECT_EQ(b.Stop(sig, std::chrono::seconds(6)), 0);
    EXPECT_LT(Clock::now() - before, std::chrono::seconds(5));
  }
}

// The library listing gives the imported cartridge's hash, and the &open parameter must name
// exactly that cartridge.
TEST_F(BrowseTest, OpenImportsACartridgeFirst) {
  // The second run finds the cartridge stored already and opens it all the same.
  for (int run = 0; run < 2; run++) {
    Browser b(browseArgs({"open", "--no-open", "--port", "0", tmp_ / "site.zul.png"}), env(tmp_ / "empty-bin"));
    std::smatch m;
    const std::string out = b.ReadUntil("Ctrl+C to stop.\n");
    ASSERT_TRUE(std::regex_match(out, m, kBanner)) << out;
    ASSERT_EQ(b.Stop(SIGINT, std::chrono::seconds(6)), 0);
    const ZulRun listed = zul({"--data-dir", tmp_ / "lib", "--json", "library"});
    // An empty match here means the listing had no hash, which the next assertion reports.
    const std::smatch hash = [&] {
      std::smatch h;
      std::regex_search(listed.out, h, std::regex("\"hash\": *\"([0-9a-f]{64})\""));
      return h;
    }();
    ASSERT_FALSE(hash.empty()) << listed.out;
    EXPECT_EQ(m[4], "&open=zul%3A%2F%2Fsha256%2F" + hash[1].str());
    EXPECT_NE(listed.out.find("\"source\": \"cli-open\""), std::string::npos) << listed.out;
  }
}

TEST_F(BrowseTest, OpenAnAddressImportsNothing) {
  Browser b(browseArgs({"open", "--no-open", "zul://news.example/front page?x=1&y"}), env(tmp_ / "empty-bin"));
  std::smatch m;
  const std::string out = b.ReadUntil("Ctrl+C to stop.\n");
  ASSERT_TRUE(std::regex_match(out, m, kBanner)) << out;
  // The space becomes '+', and '?', '=' and '&' are escaped, so the whole address stays one query
  // value.
  EXPECT_EQ(m[4], "&open=zul%3A%2F%2Fnews.example%2Ffront+page%3Fx%3D1%26y");
  ASSERT_EQ(b.Stop(SIGINT, std::chrono::seconds(6)), 0);
  const ZulRun listed = zul({"--data-dir", tmp_ / "lib", "--json", "library"});
  // No hash in the listing means an address imports nothing into the library.
  EXPECT_EQ(listed.out.find("\"hash\""), std::string::npos) << listed.out;
}

TEST_F(BrowseTest, FailuresStartNothing) {
  // A port held by another listener.
  const int holder = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; getsockname reads it back, and the listener keeps it
  // taken until closed.
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(holder, 1), 0);
  socklen_t len = sizeof addr;
  getsockname(holder, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::string busy = std::to_string(ntohs(addr.sin_port));

  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;  // the last line of standard error
  } cases[] = {
      {{"browse", "extra"}, 2, "zul: browse takes no positional arguments"},
      {{"open"}, 2, "zul: open requires an ZUL address or cartridge path"},
      {{"open", "a.zul.png", "b.zul.png"}, 2, "zul: open requires an ZUL address or cartridge path"},
      {{"open", "--no-open", "site/cover.png"}, 1, ""},  // an ordinary PNG, not a cartridge
      {{"open", "--no-open", "missing.zul.png"}, 1, "zul: open missing.zul.png: no such file or directory"},
      {{"browse", "--no-open", "--port", "65536"}, 1, "zul: invalid port"},
      {{"browse", "--no-open", "--port", "-1"}, 1, "zul: invalid port"},
      {{"browse", "--no-open", "--port", busy}, 1, ""},
      {{"browse", "--colour"}, 1, "zul: flag provided but not defined: -colour"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--data-dir", tmp_ / "lib"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The last argument differs in every case, so it names the failing case.
    SCOPED_TRACE(c.args.back());
    const ZulRun r = RunZul(args, tmp_.path(), {}, 20);
    EXPECT_EQ(r.status, c.status) << r.err;
    // Empty standard output means no banner was printed, so no server started.
    EXPECT_EQ(r.out, "") << "nothing was started";
    if (!c.err.empty()) {
      EXPECT_NE(r.err.find(c.err + "\n"), std::string::npos) << r.err;
      // Present and also the last line; an empty err checks only the status.
      EXPECT_TRUE(r.err.ends_with(c.err + "\n")) << r.err;
    }
  }
  // Closed only after every case has run, so the busy port stays taken throughout.
  close(holder);
  const ZulRun listed = zul({"--data-dir", tmp_ / "lib", "--json", "library"});
  // The case with the ordinary PNG must leave the library empty.
  EXPECT_EQ(listed.out.find("\"hash\""), std::string::npos) << "the rejected file was not imported";

  // --help exits 0 and prints its usage to standard error.
  const ZulRun help = zul({"open", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.err.starts_with("Usage: zul open [--port 0] [--no-open] zul://...|CARTRIDGE.zul.png|DIRECTORY\n")) << help.err;
  EXPECT_NE(help.err.find("do not open the system browser"), std::string::npos);
}

// The launcher receives one argument, and never the session token: the
// token would be readable by every local user in the process table.
TEST_F(BrowseTest, LauncherGetsAPrivatePageNotTheToken) {
  const std::string bin = tmp_ / "bin";
  fs::create_directories(bin);
  const std::string record = tmp_ / "launched";
  {
    // A fake xdg-open records its argument count, each argument, the octal modes of the first
    // argument and of its directory, and the file's contents; writing to .tmp and then renaming
    // makes the record appear whole, so the polling below never reads half a file.
    std::ofstream script(bin + "/xdg-open");
    script << "#!/bin/sh\n"
           << "{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; stat -c %a \"$1\" \"$(dirname \"$1\")\"; "
           << "cat \"$1\"; } > " << record << ".tmp\n"
           << "mv " << record << ".tmp " << record << "\n";
  }
  // owner_all is mode 700, which makes the script executable.
  fs::permissions(bin + "/xdg-open", fs::perms::owner_all);

  // bin comes first on PATH, so this script is the launcher found.
  Browser b(browseArgs({"open", "--port", "0", "zul://news.example/a"}), env(bin + ":/usr/bin:/bin"));
  std::smatch m;
  const std::string out = b.ReadUntil("Ctrl+C to stop.\n");
  ASSERT_TRUE(std::regex_match(out, m, kBanner)) << out;
  const std::string url = m[1];
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (!fs::exists(record) && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::string launched = slurp(record);

  std::istringstream lines(launched);
  std::string count, page, modes;
  std::getline(lines, count);
  std::getline(lines, page);
  // Everything left: the two mode lines, then the page's contents.
  std::getline(lines, modes, '\0');
  EXPECT_EQ(count, "1");
  // The page path must not contain the session token.
  EXPECT_EQ(page.find(m[3].str()), std::string::npos);
  EXPECT_TRUE(page.starts_with(tmp_ / "run/")) << page;
  // 600 for the page and 700 for its directory, so only the owner can read or list them.
  EXPECT_TRUE(modes.starts_with("600\n700\n")) << modes;
  // Inside the HTML page the address's '&' is written as &amp;.
  std::string escaped = std::regex_replace(url, std::regex("&"), "&amp;");
  EXPECT_NE(modes.find("url=" + escaped + "\""), std::string::npos) << modes;

  // Gives the finished launcher time to exit before zombies are counted.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(Zombies(b.pid()), 0);
  EXPECT_EQ(b.Stop(SIGINT, std::chrono::seconds(6)), 0);
  // The page's whole directory, not just the file, must be gone.
  EXPECT_FALSE(fs::exists(fs::path(page).parent_path())) << "the page is removed when the command ends";
}

// A run killed with SIGKILL cannot remove its page, which carries its
// session token; the next run removes it, and only it.
TEST_F(BrowseTest, PagesOfKilledRunsAreRemovedByTheNextRun) {
  const std::string bin = tmp_ / "bin";
  fs::create_directories(bin);
  const std::string record = tmp_ / "launched";
  {
    std::ofstream script(bin + "/xdg-open");
    // This launcher records only its first argument, the page path.
    script << "#!/bin/sh\necho \"$1\" > " << record << ".tmp\nmv " << record << ".tmp " << record << "\n";
  }
  fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
  // The page's directory of an open run, as its launcher was given it.
  auto pageDir = [&](Browser& b) {
    // Waits up to 20 s for the record, then removes it, so the next run's launcher writes a fresh
    // one.
    b.ReadUntil("Ctrl+C to stop.\n");
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!fs::exists(record) && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::string page = slurp(record);
    fs::remove(record);
    while (!page.empty() && page.back() == '\n') page.pop_back();
    return fs::path(page).parent_path();
  };
  const std::string launcher_path = bin + ":/usr/bin:/bin";

  fs::path killed_page;
  pid_t dead = 0;
  {
    Browser killed(browseArgs({"open", "--port", "0", "zul://news.example/a"}), env(launcher_path));
    killed_page = pageDir(killed);
    // The killed run's pid; the decoys below are named with it.
    dead = killed.pid();
    // SIGKILL gives the run no chance to remove its page.
    killed.Stop(SIGKILL, std::chrono::seconds(6));
  }
  ASSERT_TRUE(fs::exists(killed_page / "zul-browser.html")) << "a killed run leaves its page";
  // A second run, still alive, whose page must survive the cleanup.
  Browser running(browseArgs({"open", "--port", "0", "zul://news.example/b"}), env(launcher_path));
  const fs::path running_page = pageDir(running);
  ASSERT_TRUE(fs::exists(running_page));
  // Named like a dead run's page, but not one: a directory holding more,
  // and a link to a directory holding a page.
  const fs::path crowded = fs::path(tmp_ / "run") / ("zul-browse-" + std::to_string(dead) + "-crowd1");
  // The crowded directory holds a file besides the page, so it must be kept.
  fs::create_directories(crowded);
  std::ofstream(crowded / "zul-browser.html") << "x";
  std::ofstream(crowded / "notes") << "y";
  const fs::path elsewhere = tmp_ / "elsewhere";
  fs::create_directories(elsewhere);
  std::ofstream(elsewhere / "zul-browser.html") << "z";
  const fs::path link = fs::path(tmp_ / "run") / ("zul-browse-" + std::to_string(dead) + "-link01");
  // A symlink named like a leftover, pointing at a directory that holds a page; neither the link
  // nor its target may be removed.
  fs::create_directory_symlink(elsewhere, link);

  // This run has no launcher and is only started and stopped; by the time it stops, the killed
  // run's page must be gone.
  Browser next(browseArgs({"browse", "--no-open", "--port", "0"}), env(tmp_ / "empty-bin"));
  next.ReadUntil("Ctrl+C to stop.\n");
  EXPECT_EQ(next.Stop(SIGINT, std::chrono::seconds(6)), 0);

  EXPECT_FALSE(fs::exists(killed_page)) << "the killed run's page and its directory are gone";
  EXPECT_TRUE(fs::exists(running_page / "zul-browser.html")) << "a running process keeps its page";
  EXPECT_TRUE(fs::exists(crowded / "notes"));
  EXPECT_TRUE(fs::exists(crowded / "zul-browser.html"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::exists(elsewhere / "zul-browser.html"));
  EXPECT_EQ(running.Stop(SIGINT, std::chrono::seconds(6)), 0);
}

// With no xdg-open on PATH, two lines after the banner say so, and the server keeps answering.
TEST_F(BrowseTest, MissingLauncherIsReportedAndServingGoesOn) {
  Browser b(browseArgs({"browse", "--port", "0"}), env(tmp_ / "empty-bin"));
  const std::string out = b.ReadUntil("manually.\n");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(out, m, kBanner)) << out;
  EXPECT_TRUE(std::regex_match(m[5].str(), std::regex("Could not open the system browser automatically: [^\n]+\n"
                                                      "Open the address above manually\\.\n")))
      << m[5];
  // StatusCode sends no session, and /style.css is still answered with 200.
  EXPECT_EQ(StatusCode(std::stoi(m[2]), "/style.css"), 200);
  EXPECT_EQ(b.Stop(SIGINT, std::chrono::seconds(6)), 0);
  // The run directory stays empty: no page is left once the command ends.
  EXPECT_TRUE(fs::is_empty(tmp_ / "run")) << "no page is left behind";
}

// Letters, digits and '.', '-', '_', '~' pass through; a space becomes '+'; every other byte
// becomes %XX in upper-case hex, so the UTF-8 bytes C3 A9 give %C3%A9.
TEST(QueryEscape, KeepsOnlyUnreservedBytes) {
  EXPECT_EQ(cli::queryEscape("zul://a.b/c-d_e~f"), "zul%3A%2F%2Fa.b%2Fc-d_e~f");
  EXPECT_EQ(cli::queryEscape("a b&c=d%e+\xc3\xa9"), "a+b%26c%3Dd%25e%2B%C3%A9");
}

}  // namespace
}  // namespace zul::testing
