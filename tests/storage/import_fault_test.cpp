// Imports from other processes: killed at random moments, and running side
// by side on one data directory.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <thread>

#include "cartridges.h"
#include "platform/digest.h"
#include "storage/library.h"
#include "storage/state_files.h"
#include "temp_dir.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace zul::storage {
namespace {

using testing::Edition;
using testing::Publisher;
using testing::ReadText;
using testing::TempDir;

// In a child process: opens the library and imports files[first + i] for
// i = 0, 1, ... count - 1 (indices wrapping), writing each imported hash and
// a newline to fd. Never returns.
[[noreturn]] void ImportInChild(const std::string& dir, const std::vector<std::string>& files, size_t first,
                                size_t count, int fd) {
  // The child opens its own handle after the fork instead of using anything from the parent.
  auto lib = Open(dir);
  // Exit codes 2, 3 and 4 tell which step failed; the parent prints the status when it expects 0.
  if (!lib) ::_exit(2);
  for (size_t i = 0; i < count; i++) {
    // The modulo wraps the index, so any starting point covers count files in turn.
    const std::string& bytes = files[(first + i) % files.size()];
    auto r = (*lib)->Import(platform::Context(), bytes, {});
    if (!r) ::_exit(3);
    const std::string line = r->object.hash + "\n";
    // Each line, a hash and a newline, goes out in one write below PIPE_BUF, so lines from two
    // children sharing a pipe never interleave; a short write counts as failure.
    if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) ::_exit(4);
  }
  ::_exit(0);
}

std::string ReadAll(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

std::set<std::string> Lines(const std::string& text) {
  std::set<std::string> out;
  size_t start = 0;
  // Text after the last newline is dropped, so a line cut short by a kill is not counted as a
  // completed import.
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    out.insert(text.substr(start, nl - start));
  }
  return out;
}

bool IsTemporary(const std::string& name) {
  // rfind with position 0 is a starts-with test for either temporary prefix.
  return name.rfind(".zul-write-", 0) == 0 || name.rfind(".zul-object-", 0) == 0;
}

// The temporary names left anywhere under root.
std::set<std::string> Temporaries(const std::string& root) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (IsTemporary(e.path().filename().string())) out.insert(e.path().string());
  }
  return out;
}

// Every object file is complete: named after its bytes' hash and a valid
// cartridge. Every state file decodes.
void ExpectNothingPartial(const TempDir& dir) {
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir / "objects")) {
    const std::string name = e.path().filename().string();
    // Temporaries are skipped because a killed write may leave one behind.
    if (e.is_directory() || IsTemporary(name)) continue;
    const std::string bytes = ReadText(e.path().string());
    // A complete object is named after the hash of its bytes plus ".zul.png"; a half-written one
    // would not match.
    EXPECT_EQ(name, platform::Sha256Hex(bytes) + ".zul.png");
    EXPECT_TRUE(evaluation::Parse(bytes)) << name;
  }
  libraryState catalogue;
  EXPECT_TRUE(decodeStrictJSON(ReadText(dir / "indexes/library.json"), &catalogue));
  identityState ids;
  EXPECT_TRUE(decodeStrictJSON(ReadText(dir / "identities/known.json"), &ids));
  // heads.json may not exist yet, depending on where earlier rounds were killed.
  if (std::filesystem::exists(dir / "indexes/heads.json")) {
    headState heads;
    EXPECT_TRUE(decodeStrictJSON(ReadText(dir / "indexes/heads.json"), &heads));
  }
}

std::vector<std::string> Cartridges(size_t unsigned_count, size_t chain_length) {
  std::vector<std::string> files;
  // Distinct bodies make each unsigned cartridge a distinct object.
  for (size_t i = 0; i < unsigned_count; i++) files.push_back(testing::Unsigned({.body = std::to_string(i)}));
  Publisher pub;
  std::string previous;
  for (size_t v = 1; v <= chain_length; v++) {
    // Each edition names the previous one's hash; the first gets an empty previous.
    files.push_back(pub.Pack({.version = static_cast<int64_t>(v), .previous = previous}));
    previous = platform::Sha256Hex(files.back());
  }
  return files;
}

TEST(ImportFaultTest, KilledImportsLeaveNothingPartial) {
  TempDir dir;
  ASSERT_TRUE(Open(dir.path()));
  // 24 unsigned cartridges and a six-edition chain, 30 files in all.
  const std::vector<std::string> files = Cartridges(24, 6);
  std::mt19937 rng(std::random_device{}());
  std::set<std::string> completed;
  std::set<std::string> temporaries;
  for (int round = 0; round < 20; round++) {
    SCOPED_TRACE(round);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(fds[0]);
      // Each round starts five files further on and imports every file once, so later rounds
      // mostly re-import stored ones and chain editions arrive in changing order.
      ImportInChild(dir.path(), files, static_cast<size_t>(round) * 5, files.size(), fds[1]);
    }
    ::close(fds[1]);
    // Every other round lets one import finish first, so that some are
    // completed however slowly the machine runs.
    std::string reported;
    // On odd rounds the parent blocks until the child reports one finished import before the
    // random delay and kill.
    for (char c = 0; round % 2 == 1 && c != '\n' && ::read(fds[0], &c, 1) == 1;) reported += c;
    // A random 1 to 120 ms delay so the kill lands at a different point in each round.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(1, 120)(rng)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    // The child either died from the kill or finished every import before it came.
    EXPECT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
    // The line read before the kill plus everything the child wrote after it.
    for (const std::string& h : Lines(reported + ReadAll(fds[0]))) completed.insert(h);
    ::close(fds[0]);
    // The killed write may leave its own temporary, nothing more.
    const std::set<std::string> now = Temporaries(dir.path());
    size_t added = 0;
    // Counts temporaries that did not exist after the previous round.
    for (const std::string& t : now) added += temporaries.count(t) == 0;
    // A kill may add at most one temporary, the one being written; a child that finished adds
    // none.
    EXPECT_LE(added, killed ? 1u : 0u);
    temporaries = now;
    ExpectNothingPartial(dir);
  }
  auto lib = Open(dir.path());
  ASSERT_TRUE(lib) << lib.error().message();
  libraryState catalogue;
  ASSERT_TRUE(decodeStrictJSON(ReadText(dir / "indexes/library.json"), &catalogue));
  EXPECT_FALSE(completed.empty());
  // Every hash a child reported, which it did only after Import returned, is still in the
  // catalogue after all later kills.
  for (const std::string& h : completed) EXPECT_EQ(catalogue.objects.count(h), 1u) << h;
}

TEST(ImportFaultTest, TwoProcessesImportIntoOneDirectory) {
  TempDir dir;
  ASSERT_TRUE(Open(dir.path()));
  // 100 distinct unsigned cartridges and no chain.
  const std::vector<std::string> files = Cartridges(100, 0);
  pid_t pids[2];
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  for (size_t p = 0; p < 2; p++) {
    pids[p] = ::fork();
    ASSERT_GE(pids[p], 0);
    if (pids[p] == 0) {
      ::close(fds[0]);
      // The two children import disjoint halves, indices 0 to 49 and 50 to 99, at the same time.
      ImportInChild(dir.path(), files, p * 50, 50, fds[1]);
    }
  }
  ::close(fds[1]);
  // The parent closed its write end first, so this read ends once both children have exited.
  const std::set<std::string> reported = Lines(ReadAll(fds[0]));
  ::close(fds[0]);
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  // Each of the 100 imports was reported, and the set holds no duplicates.
  EXPECT_EQ(reported.size(), 100u);
  auto lib = Open(dir.path());
  ASSERT_TRUE(lib);
  libraryState catalogue;
  ASSERT_TRUE(decodeStrictJSON(ReadText(dir / "indexes/library.json"), &catalogue));
  EXPECT_EQ(catalogue.objects.size(), 100u);
  for (const std::string& bytes : files) EXPECT_EQ(catalogue.objects.count(platform::Sha256Hex(bytes)), 1u);
  // Children that exited normally leave no temporary anywhere.
  EXPECT_TRUE(Temporaries(dir.path()).empty());
}

}  // namespace
}  // namespace zul::storage
