/*
 * Runs ValidatePath over a table of paths, each either valid (empty error) or failing with an
 * exact message. The cases also pin down the order of checks: total length, then separators, then
 * segment count, then segment shape, then characters, then reserved device names. Within a path,
 * the first broken segment is the one reported.
 */
#include "cartridge/path.h"

#include <gtest/gtest.h>

#include <string>

namespace zul::cartridge {
namespace {

struct PathCase {
  std::string path;
  std::string error;  // empty: valid
};

std::string repeat(char c, size_t n) { return std::string(n, c); }

// 240 bytes: segments of 60, 59, 59 and 59 bytes joined by "/".
std::string longestPath() {
  return repeat('a', 60) + "/" + repeat('b', 59) + "/" + repeat('c', 59) + "/" + repeat('d', 59);
}

TEST(ValidatePath, Rules) {
  const PathCase cases[] = {
      {"index.md", ""},
      {"a/b/c-d_e.f.md", ""},
      {"0", ""},
      {longestPath(), ""},
      {repeat('x', 64), ""},
      {"a/b/c/d/e/f/g/h", ""},
      // Length comes first, whatever else is wrong.
      {"", "path length is outside 1..240 bytes"},
      {longestPath() + "e", "path length is outside 1..240 bytes"},
      {"/" + repeat('A', 240), "path length is outside 1..240 bytes"},
      // Separators.
      {"/index.md", "path has a forbidden separator"},
      {"pages/", "path has a forbidden separator"},
      {"a\\b", "path has a forbidden separator"},
      // Nine segments, each valid.
      {"a/b/c/d/e/f/g/h/i", "path exceeds eight segments"},
      {"a//b//c//d//e", "path exceeds eight segments"},
      // Segment shape.
      {"a//b", "invalid path segment \"\""},
      {".hidden", "invalid path segment \".hidden\""},
      {"x.", "invalid path segment \"x.\""},
      {"a/..", "invalid path segment \"..\""},
      {"a/./b", "invalid path segment \".\""},
      {repeat('x', 65), "invalid path segment \"" + repeat('x', 65) + "\""},
      // Characters.
      {"Index.md", "invalid character 'I' in path segment"},
      {"-x", "invalid character '-' in path segment"},
      {"_x", "invalid character '_' in path segment"},
      {"a b", "invalid character ' ' in path segment"},
      {"a:b", "invalid character ':' in path segment"},
      {"a\tb", "invalid character '\\t' in path segment"},
      {std::string("a\0b", 3), "invalid character '\\x00' in path segment"},
      {"caf\xc3\xa9", "invalid character '\u00c3' in path segment"},
      // Reserved device names, by the part before the first ".".
      {"con", "reserved Windows path segment \"con\""},
      {"docs/con.md", "reserved Windows path segment \"con.md\""},
      {"com1.txt", "reserved Windows path segment \"com1.txt\""},
      {"lpt9", "reserved Windows path segment \"lpt9\""},
      {"aux.tar.gz", "reserved Windows path segment \"aux.tar.gz\""},
      {"prn", "reserved Windows path segment \"prn\""},
      {"nul", "reserved Windows path segment \"nul\""},
      {"com0", ""},
      {"console.md", ""},
      {"con-x", ""},
      {"nul_", ""},
      {"lpt10", ""},
      // The first broken segment is reported.
      {"ok/Bad/con", "invalid character 'B' in path segment"},
  };
  // A valid case prints the unexpected error message on failure; an invalid case must match its
  // message exactly.
  for (const PathCase& c : cases) {
    const Status got = ValidatePath(c.path);
    if (c.error.empty()) {
      EXPECT_TRUE(got) << c.path << ": " << got.error().message();
    } else {
      ASSERT_FALSE(got) << c.path;
      EXPECT_EQ(got.error().message(), c.error) << c.path;
    }
  }
}

}  // namespace
}  // namespace zul::cartridge
