/*
 * Tests the file writers and the reader used for state. writeAtomic replaces a file through a
 * temporary renamed into place, and writeObjectNew creates a file once and later refuses different
 * bytes. readJSONState treats a missing file as no change. Some tests set a restrictive umask to
 * show that the modes of new files and created directories do not depend on it.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "storage/state_files.h"
#include "storage/states.h"
#include "temp_dir.h"

namespace zul::storage {
namespace {

using testing::ReadText;
using testing::TempDir;
using testing::WriteText;

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  // The names are sorted so comparisons do not depend on directory order.
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

mode_t Mode(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  // Keeps the permission, setuid, setgid and sticky bits and drops the file type bits.
  return st.st_mode & 07777;
}

// Sets the process umask for one scope.
class Umask {
 public:
  // umask returns the previous mask, which the destructor puts back.
  explicit Umask(mode_t mask) : old_(::umask(mask)) {}
  ~Umask() { ::umask(old_); }

 private:
  mode_t old_;
};

TEST(StateFilesTest, WriteAtomicReplacesAndLeavesNoTemporary) {
  TempDir dir;
  Umask mask(0277);  // would make new files read-only and directories unwritable
  const std::string path = dir / "indexes/heads.json";
  ASSERT_TRUE(writeAtomic(path, "one", 0600));
  ASSERT_TRUE(writeAtomic(path, "two", 0600));
  EXPECT_EQ(ReadText(path), "two");
  EXPECT_EQ(Names(dir / "indexes"), std::vector<std::string>{"heads.json"});
  // The file is 0600 and the new directory 0700 even under the 0277 mask.
  EXPECT_EQ(Mode(path), 0600u);
  EXPECT_EQ(Mode(dir / "indexes"), 0700u);
}

TEST(StateFilesTest, FailedWriteAtomicLeavesTargetAndNoTemporary) {
  TempDir dir;
  // A directory in the target's place makes the rename fail.
  std::filesystem::create_directories(dir / "state.json/inner");
  auto st = writeAtomic(dir / "state.json", "new", 0600);
  ASSERT_FALSE(st);
  // The message begins with the rename of a temporary named ".zul-write-" in the target's
  // directory, and only state.json remains, so the temporary was removed.
  EXPECT_EQ(st.error().message().rfind("rename " + dir.path() + "/.zul-write-", 0), 0u) << st.error().message();
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"state.json"});

  // A file in the directory's place fails before any temporary exists.
  WriteText(dir / "file", "x");
  st = writeAtomic(dir / "file/state.json", "new", 0600);
  ASSERT_FALSE(st);
  // The error comes from creating the parent directory, before anything is written.
  EXPECT_EQ(st.error().message(), "mkdir " + (dir / "file") + ": not a directory");
}

TEST(StateFilesTest, WriteAtomicJSONWritesTheRecordText) {
  TempDir dir;
  headState s = headState::Fresh();
  ASSERT_TRUE(writeAtomicJSON(dir / "heads.json", s));
  EXPECT_EQ(ReadText(dir / "heads.json"), "{\n  \"format\": 1,\n  \"heads\": {}\n}\n");
}

TEST(StateFilesTest, WriteObjectNewNeverReplaces) {
  TempDir dir;
  Umask mask(0277);
  const std::string path = dir / "objects/ab/abc.zul.png";
  ASSERT_TRUE(writeObjectNew(path, "bytes"));
  EXPECT_EQ(Mode(path), 0600u);
  // Writing the same bytes again succeeds without replacing the file.
  EXPECT_TRUE(writeObjectNew(path, "bytes"));  // identical bytes: success
  auto st = writeObjectNew(path, "other");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "immutable object path already contains different bytes");
  EXPECT_EQ(ReadText(path), "bytes");
  EXPECT_EQ(Names(dir / "objects/ab"), std::vector<std::string>{"abc.zul.png"});
}

TEST(StateFilesTest, ReadJSONStateOfMissingFileKeepsTheRecord) {
  TempDir dir;
  headState s;
  s.format = 7;
  // A missing file is not an error and leaves the record as given.
  ASSERT_TRUE(readJSONState(dir / "none.json", &s));
  EXPECT_EQ(s.format, 7);

  std::filesystem::create_directories(dir / "adir");
  auto st = readJSONState(dir / "adir", &s);
  ASSERT_FALSE(st);
  // A directory in the file's place gives an error other than not-exist.
  EXPECT_FALSE(platform::IsNotExist(st.error()));
}

}  // namespace
}  // namespace zul::storage
