/*
 * Tests the canonical JSON serializer against shared conformance files, a number-formatting table
 * and inline cases. Canonical takes JSON text and returns either the canonical text or an error
 * whose code and message are compared exactly. FormatNumber is checked on its own against the
 * table. The paths are relative, so the tests must run where ../shared/testdata resolves.
 */
#include "identity/canonical.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "identity/error.h"
#include "identity/number_text.h"
#include "vector_files.h"
#include "support/code_text.h"

namespace zul::identity {
namespace {

using ::zul::testing::ReadFile;

TEST(Canonical, ConformanceVectors) {
  // Each name has an input file and an expected output file of the same name. An empty input means
  // the file was missing or empty, and that stops the test.
  for (const char* name : {"arrays", "french", "structures", "unicode", "values", "weird"}) {
    const std::string dir = "../shared/testdata/jcs/";
    const std::string input = ReadFile(dir + "input/" + name + ".json");
    const std::string expected = ReadFile(dir + "output/" + name + ".json");
    ASSERT_FALSE(input.empty()) << name;
    const auto out = Canonical(input);
    ASSERT_TRUE(out) << name << ": " << out.error().message();
    EXPECT_EQ(*out, expected) << name;
  }
}

TEST(Canonical, NumberText) {
  std::ifstream in("../shared/testdata/jcs/es6testfile_first10000.txt");
  ASSERT_TRUE(in.good());
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    const size_t comma = line.find(',');
    ASSERT_NE(comma, std::string::npos);
    // Each line is a double's bit pattern in hex, a comma, then the expected text; memcpy
    // reinterprets the bits as the double.
    const uint64_t bits = std::stoull(line.substr(0, comma), nullptr, 16);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    ASSERT_EQ(FormatNumber(v), line.substr(comma + 1)) << line;
    ++count;
  }
  // The count guards against a truncated file passing silently.
  EXPECT_EQ(count, 10000);
}

TEST(Canonical, NumbersAndStringsInDocuments) {
  const std::pair<const char*, const char*> cases[] = {
      {"[1, -0, 0.0, 1.50, 1e3, 1E-7, 123456789012345678901234, 9007199254740993]",
       "[1,0,0,1.5,1000,1e-7,1.2345678901234569e+23,9007199254740992]"},
      {" { \"b\" : [ ] , \"a\" : { } } ", R"({"a":{},"b":[]})"},
      {R"("\u00e9\/\u001f\u007f\ud83d\ude00")", "\"\xc3\xa9/\\u001f\x7f\xf0\x9f\x98\x80\""},
      // U+E000 sorts after U+1F600: code units D83D < E000.
      {"{\"\xee\x80\x80\":1,\"\xf0\x9f\x98\x80\":2}", "{\"\xf0\x9f\x98\x80\":2,\"\xee\x80\x80\":1}"},
      {"true", "true"},
      {"\"<&>\"", "\"<&>\""},
  };
  // For example, -0 prints as 0, 1.50 as 1.5, and 9007199254740993 becomes 9007199254740992, the
  // nearest double. Whitespace is removed and object keys are sorted.
  for (const auto& [in, want] : cases) {
    const auto out = Canonical(in);
    ASSERT_TRUE(out) << in << ": " << out.error().message();
    EXPECT_EQ(*out, want) << in;
  }
}

TEST(Canonical, Refusals) {
  const std::pair<std::string, const char*> cases[] = {
      {"", "unexpected end of JSON input"},
      {"{\"a\":1", "unexpected end of JSON input"},
      {"{\"a\":1} x", "invalid character 'x' after top-level value"},
      {"[1,]", "invalid character ']' looking for beginning of value"},
      {"{a:1}", "invalid character 'a' looking for beginning of object key string"},
      {"[01]", "invalid character '1' after array element"},
      {"[1.]", "invalid character ']' in numeric literal"},
      {"\"\\x\"", "invalid character 'x' in string escape code"},
      {"\"a\tb\"", "invalid character '\\t' in string literal"},
      {"\"\\ud800\"", "unpaired surrogate in string escape"},
      {"\"\\udc00\\ud800\"", "unpaired surrogate in string escape"},
      {"\"\xff\"", "invalid UTF-8 in string"},
      {R"({"a":1,"a":2})", "duplicate key \"a\""},
      {"1e400", "number 1e400 is out of range"},
      {"nul", "unexpected end of JSON input"},
      {std::string(1001, '[') + std::string(1001, ']'), "exceeded max depth"},
  };
  for (const auto& [in, msg] : cases) {
    const auto out = Canonical(in);
    // Output is cut to 40 characters to keep the 1001-bracket case readable.
    ASSERT_FALSE(out) << in.substr(0, 40);
    // Every refusal carries the same code. The message is a fixed prefix followed by the parser's
    // own description.
    EXPECT_EQ(testing_support::CodeText(out.error()), "INVALID_MANIFEST");
    EXPECT_EQ(out.error().message(),
              std::string("identity: INVALID_MANIFEST: JCS canonicalization failed: ") + msg)
        << in.substr(0, 40);
  }
  // The deepest nesting allowed still works.
  EXPECT_TRUE(Canonical(std::string(1000, '[') + std::string(1000, ']')));
  // Objects count toward the same depth limit as arrays: 1000 nested objects, each with key a, are
  // accepted.
  std::string objects;
  for (int i = 0; i < 1000; ++i) objects += "{\"a\":";
  EXPECT_TRUE(Canonical(objects + "1" + std::string(1000, '}')));
}

}  // namespace
}  // namespace zul::identity
