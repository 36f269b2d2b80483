// The file-system seam: special files never block or get read, reads stay
// within their bound, names inside a Directory never leave it through a
// link, and new files appear whole or not at all.
#include "platform/fs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace zul::platform {
namespace {

namespace fs = std::filesystem;

// Makes a fresh directory under the system temp directory. The destructor clears any fault
// injector first, so an assertion that leaves a test early cannot carry an injector into the next
// test.
class Temp {
 public:
  Temp() {
    std::string tmpl = (fs::temp_directory_path() / "zul-fs-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~Temp() {
    SetFaultInjector({});
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Creates parent directories first so nested names such as "outside/file" can be written.
void Write(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The names are sorted so comparisons do not depend on directory order. Tests use this to show
// that no temporary file was left behind.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Opening a FIFO for reading with no writer would wait. This test returning at all shows that the
// refusal happens without waiting.
TEST(FsTest, SpecialFilesAreRefusedWithoutBlocking) {
  Temp t;
  ASSERT_EQ(::mkfifo((t / "fifo").c_str(), 0600), 0);
  fs::create_directories(t / "dir");
  // A FIFO, a directory and a character device all give the same "not a regular file" error, and
  // ReadBoundedFile refuses each of them too.
  for (const std::string& path : {t / "fifo", t / "dir", std::string("/dev/null")}) {
    auto r = ReadAtMost(path, 100);
    ASSERT_FALSE(r) << path;
    EXPECT_TRUE(IsNotRegular(r.error())) << r.error().message();
    EXPECT_EQ(r.error().message(), "open " + path + ": not a regular file");
    EXPECT_FALSE(ReadBoundedFile(path, 100)) << path;
  }
  auto d = Directory::Open(t.path());
  ASSERT_TRUE(d);
  auto r = d->ReadBounded("fifo", 100);
  ASSERT_FALSE(r);
  EXPECT_TRUE(IsNotRegular(r.error()));
  // Lock files are also refused unless the name is a regular file.
  EXPECT_FALSE(d->OpenForLock("fifo"));
}

TEST(FsTest, ReadsStayWithinTheirBound) {
  Temp t;
  Write(t / "f", "0123456789");
  // ReadAtMost cuts at the bound, while ReadBoundedFile fails instead. A 10-byte file passes with
  // bound 10 and fails with bound 9.
  EXPECT_EQ(*ReadAtMost(t / "f", 4), "0123");
  EXPECT_EQ(*ReadAtMost(t / "f", 100), "0123456789");
  EXPECT_EQ(*ReadBoundedFile(t / "f", 10), "0123456789");
  auto over = ReadBoundedFile(t / "f", 9);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(), t / "f" + " exceeds 9 bytes");

  // A huge sparse file is refused by its size, before any memory is taken.
  {
    const int fd = ::open((t / "huge").c_str(), O_WRONLY | O_CREAT, 0600);
    // int64_t{3} << 30 is 3221225472 bytes, which is past the int range, so the shift must be done
    // in 64 bits. The file is sparse and uses no disk space.
    ASSERT_EQ(::ftruncate(fd, int64_t{3} << 30), 0);
    ::close(fd);
  }
  auto d = Directory::Open(t.path());
  auto huge = d->ReadBounded("huge", 1 << 20);
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().message(), t / "huge" + " exceeds 1048576 bytes");
  // ReadPrefix returns only the first 3 bytes however large the file is.
  EXPECT_EQ(d->ReadPrefix("huge", 3)->size(), 3u);
}

TEST(FsTest, GrowthDuringTheReadIsNoticed) {
  Temp t;
  Write(t / "f", "abc");
  // The file is opened at 3 bytes and then grows to 6 before ReadOpened runs. The read reports the
  // change instead of returning either length.
  auto f = OpenRegular(AT_FDCWD, t / "f", t / "f");
  ASSERT_TRUE(f);
  std::ofstream(t / "f", std::ios::app) << "def";
  auto r = ReadOpened(*f, t / "f", 100);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), t / "f" + " changed while it was read");
}

TEST(FsTest, LinksAndSwappedFilesAreRefusedWhereNotAllowed) {
  Temp t;
  Write(t / "real", "secret");
  fs::create_symlink(t / "real", t / "link");
  EXPECT_EQ(*ReadAtMost(t / "link", 100), "secret");  // a path argument may be a link
  // With follow_links off, a path whose last part is a link fails with the ELOOP message.
  auto r = ReadAtMost(t / "link", 100, {.follow_links = false});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "open " + (t / "link") + ": too many levels of symbolic links");

  // The file opened must be the one lstat saw.
  Write(t / "other", "other");
  struct stat seen {};
  ASSERT_EQ(::lstat((t / "other").c_str(), &seen), 0);
  // The lstat result comes from "other" but the path opened is "real". The mismatch in identity is
  // reported as a stale file handle.
  r = ReadAtMost(t / "real", 100, {.follow_links = false, .same_as = &seen});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "open " + (t / "real") + ": stale file handle");
}

TEST(FsTest, NamesInADirectoryNeverLeaveItThroughLinks) {
  Temp t;
  Write(t / "outside/file", "outside");
  fs::create_directories(t / "root/dir");
  fs::create_directory_symlink(t / "outside", t / "root/linkdir");
  fs::create_symlink(t / "outside/file", t / "root/dir/linkfile");
  auto root = Directory::Open(t / "root");
  ASSERT_TRUE(root);

  struct Case {
    const char* what;
    Status st;
  };
  // map with an empty lambda drops each Result's value, so results of different types all fit into
  // the one Status field.
  const Case cases[] = {
      {"read through a linked directory", root->ReadBounded("linkdir/file", 100).map([](auto&&) {})},
      {"read a linked file", root->ReadBounded("dir/linkfile", 100).map([](auto&&) {})},
      {"write through a linked directory", root->WriteAtomic("linkdir/new", "x", 0600)},
      {"create through a linked directory", root->CreateNew("linkdir/new2", "x", 0600, ".t-")},
      {"list a linked directory", root->List("linkdir").map([](auto&&) {})},
      {"make directories through a link", root->MakeDirs("linkdir/sub", {}).map([](auto&&) {})},
      {"lock through a linked directory", root->OpenForLock("linkdir/.lock").map([](auto&&) {})},
      {"leave by ..", root->ReadBounded("../outside/file", 100).map([](auto&&) {})},
  };
  for (const Case& c : cases) EXPECT_FALSE(c.st) << c.what;
  // Replacing a name that is a link replaces the link, never its target.
  EXPECT_TRUE(root->WriteAtomic("dir/linkfile", "x", 0600));
  EXPECT_EQ(Read(t / "root/dir/linkfile"), "x");
  EXPECT_EQ(Names(t / "outside"), std::vector<std::string>{"file"});
  EXPECT_EQ(Read(t / "outside/file"), "outside");
}

TEST(FsTest, RemovingWhatIsGoneIsDone) {
  Temp t;
  auto root = Directory::Open(t.path());
  Write(t / "f", "x");
  EXPECT_TRUE(root->Remove("f"));
  EXPECT_FALSE(fs::exists(t / "f"));
  // Removing a name that is already gone, or whose directory does not exist, counts as success.
  EXPECT_TRUE(root->Remove("f"));
  EXPECT_TRUE(root->Remove("missing-dir/f"));
}

TEST(FsTest, NewFilesAppearWholeOrNotAtAll) {
  Temp t;
  auto root = Directory::Open(t.path());
  ASSERT_TRUE(root->CreateNew("f", "first", 0600, ".zul-test-"));
  auto again = root->CreateNew("f", "second", 0600, ".zul-test-");
  ASSERT_FALSE(again);
  // A second CreateNew on a taken name fails with an exist error and leaves the first content in
  // place.
  EXPECT_TRUE(IsExist(again.error()));
  EXPECT_EQ(Read(t / "f"), "first");

  // A failed write leaves neither the target nor a temporary; a failed
  // rename leaves the old content.
  for (const char* op : {"write", "sync", "link", "rename"}) {
    // The injector returns an errno for the named operation and 0, meaning no fault, for every
    // other one.
    SetFaultInjector([op](std::string_view o, const std::string&) { return o == op ? ENOSPC : 0; });
    // creates is true when CreateNew performs op, so injecting op must make CreateNew fail. By
    // these expectations CreateNew writes, syncs and links but never renames, while WriteAtomic
    // writes, syncs and renames but never links.
    const bool creates = std::string_view(op) != "rename";
    const bool replaces = std::string_view(op) != "link";
    EXPECT_EQ(static_cast<bool>(root->CreateNew("g", "data", 0600, ".zul-test-")), !creates) << op;
    EXPECT_EQ(static_cast<bool>(root->WriteAtomic("f", "first", 0600)), !replaces) << op;
    SetFaultInjector({});
    // When rename was injected, CreateNew did not need it and created g. Removing g lets the check
    // below expect f alone.
    if (!creates) {
      ASSERT_TRUE(root->Remove("g"));
    }
    EXPECT_EQ(Names(t.path()), std::vector<std::string>{"f"}) << op;
    EXPECT_EQ(Read(t / "f"), "first") << op;
  }
}

// Content handed over in pieces replaces the file whole; a failure part
// way (of the source, or of a write after some pieces were written) leaves
// the old file and no temporary.
TEST(FsTest, FilesWrittenInPiecesAppearWholeOrNotAtAll) {
  Temp t;
  auto root = Directory::Open(t.path());
  Write(t / "f", "old");
  // A source that hands three pieces to the sink. ZUL_RETURN_IF_ERROR stops at the first piece the
  // sink refuses.
  const auto pieces = [](const ByteSink& sink) -> Status {
    for (const char* p : {"one ", "two ", "three"}) ZUL_RETURN_IF_ERROR(sink(p));
    return {};
  };
  struct Case {
    const char* what;
    ByteSource source;
    int failing_write;  // the write that fails with ENOSPC; 0 for none
    const char* error;  // what the failure says after the temporary's name
  };
  const Case cases[] = {
      {"the source gives up",
       [](const ByteSink& sink) -> Status {
         ZUL_RETURN_IF_ERROR(sink("one "));
         return Fail("encoder failed");
       },
       0, "encoder failed"},
      {"the second write fails", pieces, 2, "no space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int writes = 0;
    // Counts write operations. With failing_write 0 nothing fails, because writes is already 1 at
    // the first test. With 2, the first write goes through and the second fails.
    SetFaultInjector([&](std::string_view op, const std::string&) {
      return op == "write" && ++writes == c.failing_write ? ENOSPC : 0;
    });
    auto st = root->WriteAtomicFrom("f", c.source, 0600);
    SetFaultInjector({});
    ASSERT_FALSE(st);
    EXPECT_TRUE(std::string_view(st.error().message()).ends_with(c.error)) << st.error().message();
    EXPECT_EQ(Names(t.path()), std::vector<std::string>{"f"});
    EXPECT_EQ(Read(t / "f"), "old");
  }
  // When nothing fails, the pieces replace "old" in order and no temporary is left.
  ASSERT_TRUE(root->WriteAtomicFrom("f", pieces, 0600));
  EXPECT_EQ(Read(t / "f"), "one two three");
  EXPECT_EQ(Names(t.path()), std::vector<std::string>{"f"});
}

// Directories made for others to read (a hosting directory) keep their
// mode whatever the umask; a file in the way is refused, not replaced.
TEST(FsTest, CreatedDirectoriesHaveExactlyTheirMode) {
  Temp t;
  // A umask of 077 would strip the group and other bits from 0755, so finding 0755 on every level
  // shows the mode is set in spite of the umask. The old umask is restored before any assertion
  // can leave the test.
  const mode_t old_umask = ::umask(077);
  auto made = Directory::Create(t / "a/b/c", 0755);
  const bool nested = made && made->MakeDirs("d/e", {}, 0755).has_value();
  ::umask(old_umask);
  ASSERT_TRUE(made) << made.error().message();
  ASSERT_TRUE(nested);
  for (const char* dir : {"a", "a/b", "a/b/c", "a/b/c/d", "a/b/c/d/e"}) {
    struct stat st {};
    ASSERT_EQ(::stat((t / dir).c_str(), &st), 0) << dir;
    EXPECT_EQ(st.st_mode & 07777, 0755u) << dir;
  }
  Write(t / "file", "x");
  // The path runs through a regular file. mkdir fails there with "not a directory" and the file
  // keeps its content.
  auto blocked = Directory::Create(t / "file/sub", 0755);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().message(), "mkdir " + (t / "file") + ": not a directory");
  EXPECT_EQ(Read(t / "file"), "x");
}

TEST(FsTest, AnImmutableFileIsCreatedOrMatchedNeverReplaced) {
  using Match = Directory::Match;
  const struct {
    const char* name;
    const char* existing;  // nullptr: nothing there
    bool planted_meanwhile;  // another writer links its file in just before ours
    Match match;
  } cases[] = {
      {"missing", nullptr, false, Match::kCreated},
      {"same", "abc", false, Match::kSame},
      {"other", "abd", false, Match::kDifferent},
      {"longer", "abcd", false, Match::kDifferent},
      {"shorter", "ab", false, Match::kDifferent},
      {"raced-same", "abc", true, Match::kSame},
      {"raced-other", "xyz", true, Match::kAppeared},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Temp t;
    auto dir = Directory::Open(t.path());
    ASSERT_TRUE(dir);
    if (c.existing != nullptr && !c.planted_meanwhile) Write(t / "obj", c.existing);
    // The injector runs when linking onto t/obj and writes another writer's file there first, so
    // our link finds the name taken. Equal content still counts as kSame, while different content
    // is kAppeared, not the kDifferent given for a file that was there before the call.
    if (c.planted_meanwhile) {
      SetFaultInjector([&](std::string_view op, const std::string& path) {
        if (op == "link" && path == t / "obj") Write(path, c.existing);
        return 0;
      });
    }
    auto found = dir->CreateOrMatch("obj", "abc", 0644, ".zul-object-");
    SetFaultInjector({});
    ASSERT_TRUE(found) << found.error().message();
    EXPECT_EQ(*found, c.match);
    // Existing content is never overwritten; "abc" is written only when nothing was there.
    EXPECT_EQ(Read(t / "obj"), c.existing != nullptr ? c.existing : "abc");
    // In every case only obj is left, with no temporary named with the prefix.
    EXPECT_EQ(Names(t.path()), std::vector<std::string>{"obj"});
  }

  Temp t;
  Write(t / "target", "abc");
  fs::create_symlink(t / "target", t / "link");
  auto dir = Directory::Open(t.path());
  ASSERT_TRUE(dir);
  // A name that is a link is refused, not compared or written through to its target.
  EXPECT_FALSE(dir->CreateOrMatch("link", "abc", 0644, ".zul-object-"));
  EXPECT_EQ(Read(t / "target"), "abc");
}

TEST(FsTest, NewDirectoriesAreFilledBeneathAndRemovedWhole) {
  Temp t;
  Write(t / "outside/keep", "mine");
  const mode_t old_umask = ::umask(0077);
  // Under umask 0077 the new directory still gets exactly 0750. A second MakeNew on the same path
  // fails with "file exists".
  auto out = Directory::MakeNew(t / "out", 0750);
  ::umask(old_umask);
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(fs::status(t / "out").permissions(), static_cast<fs::perms>(0750));
  EXPECT_EQ(Directory::MakeNew(t / "out", 0700).error().message(), "mkdir " + (t / "out") + ": file exists");

  ASSERT_TRUE(out->MakeDir("docs", 0700));
  ASSERT_TRUE(out->WriteNew("docs/a.md", "a", 0600));
  // WriteNew never replaces a file, even one it made itself.
  EXPECT_EQ(out->WriteNew("docs/a.md", "b", 0600).error().message(), "open " + (t / "out/docs/a.md") + ": file exists");
  fs::create_directory_symlink(t / "outside", t / "out/away");
  fs::create_symlink(t / "outside/keep", t / "out/page.md");
  // A linked directory, a name that is a link, and a directory made through a link are all
  // refused.
  EXPECT_FALSE(out->WriteNew("away/b.md", "x", 0600));
  EXPECT_FALSE(out->WriteNew("page.md", "x", 0600));
  EXPECT_FALSE(out->MakeDir("away/sub", 0700));

  SetFaultInjector([](std::string_view op, const std::string&) { return op == "write" ? ENOSPC : 0; });
  // The failed write is reported with the target's path. The partly created file is removed, as
  // the check after the injector is cleared shows.
  EXPECT_EQ(out->WriteNew("full.md", "x", 0600).error().message(),
            "write " + (t / "out/full.md") + ": no space left on device");
  SetFaultInjector({});
  EXPECT_FALSE(fs::exists(t / "out/full.md"));
  EXPECT_EQ(Read(t / "out/docs/a.md"), "a");

  // RemoveTree deletes the link "away" without following it into outside, so keep survives.
  // Calling it on a path already gone succeeds.
  ASSERT_TRUE(RemoveTree(t / "out"));
  EXPECT_FALSE(fs::exists(t / "out"));
  EXPECT_EQ(Read(t / "outside/keep"), "mine");
  EXPECT_TRUE(RemoveTree(t / "out"));  // already gone
}

}  // namespace
}  // namespace zul::platform
