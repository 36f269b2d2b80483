#include "platform/quote.h"

#include <gtest/gtest.h>

namespace zul::platform {
namespace {

TEST(QuoteTest, Strings) {
  const struct {
    std::string in;
    std::string want;
  } cases[] = {
      {"", R"("")"},
      {"plain words", R"("plain words")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\x00\x1f\x7f", 3), R"("\x00\x1f\x7f")"},
      {"caf\xc3\xa9 \xe2\x98\x83", "\"caf\xc3\xa9 \xe2\x98\x83\""},  // printable runes stay
      {"\xff\xfe", R"("\xff\xfe")"},                                // not UTF-8
      {"\xc2\xa0\xe2\x80\xa8\xef\xbb\xbf", R"("\u00a0\u2028\ufeff")"},
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},
      {"\xe0\xa3\xa2\xf0\x9d\x85\xb3\xf0\x93\x90\xb0", R"("\u08e2\U0001d173\U00013430")"},  // format characters
      {"--data-dir=/x", R"("--data-dir=/x")"},
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.want) << c.in;
}

TEST(QuoteTest, Runes) {
  EXPECT_EQ(quoteRune('I'), "'I'");
  // Inside single quotes the single quote is escaped and the double quote is not. Inside strings
  // it is the other way round.
  EXPECT_EQ(quoteRune('\''), R"('\'')");
  EXPECT_EQ(quoteRune('"'), "'\"'");
  EXPECT_EQ(quoteRune(' '), "' '");
  EXPECT_EQ(quoteRune(0), R"('\x00')");
  EXPECT_EQ(quoteRune(0xE9), "'\xc3\xa9'");
  EXPECT_EQ(quoteRune(0x80), R"('\u0080')");
}

}  // namespace
}  // namespace zul::platform
