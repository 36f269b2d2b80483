/*
 * Checks Extract and WriteBeneath inside a fresh temporary directory for each test. Extracted
 * files and directories get owner-only modes. A refused entry leaves no output directory behind.
 * An output directory that already exists or cannot be created is refused without touching its
 * contents. Symlinks planted under the root are not followed. SetUp creates base_ with mkdtemp,
 * TearDown removes it, and every path the tests touch lies beneath it.
 */
#include "security/extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace zul::security {
namespace {

namespace fs = std::filesystem;

class ExtractTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the trailing XXXXXX in place, so it needs a writable buffer; tmpl.data()
    // supplies one.
    std::string tmpl = (fs::temp_directory_path() / "zul-extract-XXXXXX").string();
    base_ = mkdtemp(tmpl.data());
  }
  void TearDown() override { fs::remove_all(base_); }

  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static unsigned mode(const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    // lstat reads a symlink's own mode rather than its target's, and the mask keeps only
    // permission, setuid, setgid and sticky bits, dropping the file type.
    return st.st_mode & 07777;
  }

  fs::path base_;
};

TEST_F(ExtractTest, WritesNestedFilesOwnerOnly) {
  const fs::path out = base_ / "out";
  // With the umask at zero, the 0700 and 0600 checked below are exactly the modes Extract asks
  // for, not what a restrictive process umask leaves of them.
  const mode_t old = ::umask(0);
  Status st = Extract({{"manifest.json", "{}"}, {"docs/guide/intro.md", "# hi"}, {"docs/a.md", "a"}}, out);
  ::umask(old);
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(read(out / "docs/guide/intro.md"), "# hi");
  EXPECT_EQ(read(out / "manifest.json"), "{}");
  EXPECT_EQ(mode(out), 0700u);
  EXPECT_EQ(mode(out / "docs/guide"), 0700u);
  EXPECT_EQ(mode(out / "docs/a.md"), 0600u);
}

TEST_F(ExtractTest, RefusalsLeaveNothingBehind) {
  const struct {
    std::vector<File> files;
    std::string message;
  } cases[] = {
      {{{"ok.md", "x"}, {"../escape.md", "x"}}, "invalid path segment \"..\""},
      {{{"/etc/passwd", "x"}}, "path has a forbidden separator"},
      {{{"a.md", "x"}, {"a.md", "y"}}, "open a.md: file exists"},
      {{{"a", "file"}, {"a/b.md", "x"}}, "open a: not a directory"},
  };
  // Every case reuses the same out path, which only works because each refusal must leave nothing
  // there.
  for (const auto& c : cases) {
    const fs::path out = base_ / "out";
    Status st = Extract(c.files, out);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), c.message);
    EXPECT_FALSE(fs::exists(out)) << c.message;
  }
  // The "../escape.md" entry would land in base_ itself, one level above out.
  EXPECT_FALSE(fs::exists(base_ / "escape.md"));
}

TEST_F(ExtractTest, ExistingDirectoryIsLeftUntouched) {
  const fs::path out = base_ / "out";
  fs::create_directory(out);
  std::ofstream(out / "keep.md") << "mine";
  Status st = Extract({{"keep.md", "theirs"}}, out);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "create output directory: mkdir " + out.string() + ": file exists");
  EXPECT_EQ(read(out / "keep.md"), "mine");

  // A path whose parent directory does not exist fails too, since the output directory is not
  // created with its parents.
  EXPECT_EQ(Extract({}, "").error().message(), "an explicit new output directory is required");
  EXPECT_FALSE(Extract({}, (base_ / "missing/parent").string()));
}

TEST_F(ExtractTest, PlantedLinksAreNeverFollowed) {
  const fs::path root = base_ / "root";
  const fs::path outside = base_ / "outside";
  fs::create_directory(root);
  fs::create_directory(outside);
  fs::create_directory_symlink(outside, root / "docs");
  fs::create_symlink(outside / "target.md", root / "page.md");

  // WriteBeneath works from an open directory descriptor; "docs" is a directory link and "page.md"
  // a file link, both pointing into outside.
  const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(WriteBeneath(fd, {{"docs/a.md", "x"}}));
  EXPECT_FALSE(WriteBeneath(fd, {{"page.md", "x"}}));
  ::close(fd);
  EXPECT_TRUE(fs::is_empty(outside));
}

}  // namespace
}  // namespace zul::security
