#include "platform/display.h"

#include <gtest/gtest.h>

namespace zul::platform {
namespace {

TEST(DisplayTest, EscapesWhatMovesTheCursorOrReordersText) {
  const struct {
    std::string in;
    std::string want;
  } cases[] = {
      {"", ""},
      {"Field notes, caf\xc3\xa9 \xe2\x98\x83", "Field notes, caf\xc3\xa9 \xe2\x98\x83"},  // unchanged
      {R"(C:\path "quoted")", R"(C:\path "quoted")"},  // backslashes and quotes stay
      {"invalid escape \\\x1b[2J", R"(invalid escape \\x1b[2J)"},
      {std::string("a\x00" "b\r\nc\td", 8), R"(a\x00b\x0d\x0ac\x09d)"},
      {"\x7f", R"(\x7f)"},
      {"\xc2\x80\xc2\x9b\xc2\x9f\xc2\xa0", "\\u0080\\u009b\\u009f\xc2\xa0"},  // C1 controls; NBSP stays
      {"x\xe2\x80\xaegnp.exe", R"(x\u202egnp.exe)"},                      // right-to-left override
      {"\xe2\x80\x8e\xe2\x80\x8f", R"(\u200e\u200f)"},
      {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad", R"(\u202a\u202b\u202c\u202d)"},
      {"\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9", R"(\u2066\u2067\u2068\u2069)"},
      {"\xe2\x80\xa8\xe2\x80\xa9", R"(\u2028\u2029)"},
      {"\xe2\x80\x8d\xe2\x80\xaf", "\xe2\x80\x8d\xe2\x80\xaf"},  // joiner and narrow space are not listed
      {"\x9b" "31m \xff \xe2\x80", R"(\x9b31m \xff \xe2\x80)"},    // bytes that are not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(display(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace zul::platform
