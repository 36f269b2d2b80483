/*
 * Checks the manifest JSON reader through ParseDocument, which takes the text, a byte limit and a
 * depth limit and returns either a value or an error. Refusals are table driven: each case expects
 * a code, the inner message, and the full message that puts "manifest: CODE: " in front of it.
 * Accepted inputs are compared with hand-built Json values. typeName and the lookup of an error
 * code through a wrap are checked on their own.
 */
#include "manifest/document.h"

#include <gtest/gtest.h>

#include <string>

#include "manifest/error.h"
#include "support/code_text.h"

namespace zul::manifest {
namespace {

using platform::Json;

// One refused input. Both limits default to the manifest defaults, so a case names them by
// position only when it tests them: in {"[1]", L, kLimit, 2} the 2 is maxBytes, and the three-byte
// input is over it.
struct Refusal {
  std::string input;
  std::string code;
  std::string message;  // the inner message, without "manifest: CODE: "
  int64_t maxBytes = kManifestMaxBytes;
  int64_t maxDepth = kManifestMaxDepth;
};

// Builds depth opening brackets and then as many closing ones, so nested(3) is "[[[]]]" with depth
// 3. The cases expect 32 levels to pass and 33 to fail under the default depth limit.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(ParseDocument, RefusesWithCodeAndMessage) {
  const std::string I = "INVALID_MANIFEST";
  const std::string L = "LIMIT_EXCEEDED";
  // An input over the byte limit and an invalid limit (zero depth, or zero or negative bytes)
  // share this one message.
  const std::string kLimit = "JSON size or configured limit is invalid";
  const std::string kUtf8 = "document is not UTF-8 without BOM";
  // Byte positions in messages count from zero, so in "{} x" the stray x is at byte 3. The BOM
  // case with maxBytes 5 reports the limit and not the BOM, because its eight-byte input is
  // checked for size first. A capital T does not start a literal, so "[True]" falls through to the
  // number reader.
  const Refusal cases[] = {
      // Size, configuration and encoding come first.
      {"", L, kLimit},
      {"[1]", L, kLimit, 2},
      {"1", L, kLimit, 0},
      {"1", L, kLimit, 16, 0},
      {"1", L, kLimit, -1, 32},
      {"\xEF\xBB\xBF"
       "[1, x",
       L, kLimit, 5},
      {"\xEF\xBB\xBF{}", I, kUtf8},
      {"[\"\xC3\"]", I, kUtf8},
      {"{} \xFF", I, kUtf8},
      {"\"\xED\xA0\x80\"", I, kUtf8},  // an encoded surrogate
      // Document framing.
      {"{} x", I, "content after JSON value at byte 3"},
      {"truex", I, "content after JSON value at byte 4"},
      {"1 2", I, "content after JSON value at byte 2"},
      {" ", I, "unexpected end of JSON"},
      {"[", I, "unexpected end of JSON"},
      {"{\"a\":", I, "unexpected end of JSON"},
      // Objects.
      {"{", I, "object member name expected at byte 1"},
      {"{\"a\":1,}", I, "object member name expected at byte 7"},
      {"{1:2}", I, "object member name expected at byte 1"},
      {"{\"a\":1,\"a\":2}", I, "duplicate member \"a\""},
      {"{\"a\":1,\"\\u0061\":2}", I, "duplicate member \"a\""},
      {"{\"a\":1,\"a\"", I, "duplicate member \"a\""},  // before the colon is looked for
      {"{\"a\" 1}", I, "colon expected at byte 5"},
      {"{\"a\"", I, "colon expected at byte 4"},
      {"{\"a\":1 \"b\":2}", I, "comma expected at byte 7"},
      {"{\"a\":1", I, "comma expected at byte 6"},
      {"{\"a\":}", I, "invalid number at byte 5"},
      // Arrays.
      {"[1 2]", I, "comma expected at byte 3"},
      {"[1}", I, "comma expected at byte 2"},
      {"[1,]", I, "invalid number at byte 3"},
      {"[1,", I, "unexpected end of JSON"},
      // Depth: the top-level container is depth 1; scalars are not checked.
      {nested(33), I, "JSON depth exceeds configured limit"},
      {"[[]]", I, "JSON depth exceeds configured limit", 16, 1},
      {"{\"a\":{}}", I, "JSON depth exceeds configured limit", 16, 1},
      // Numbers.
      {"1.0", I, "only JSON integers are allowed"},
      {"1e3", I, "only JSON integers are allowed"},
      {"1E3", I, "only JSON integers are allowed"},
      {"-0.0", I, "only JSON integers are allowed"},
      {"-0", I, "negative zero is forbidden"},
      {"-01", I, "negative zero is forbidden"},
      {"01", I, "invalid character after number"},
      {"[1x]", I, "invalid character after number"},
      {"+1", I, "invalid number at byte 0"},
      {"[-a]", I, "invalid number at byte 1"},
      {"-", I, "truncated number"},
      {"9007199254740992", I, "integer outside the safe range"},
      {"-9007199254740992", I, "integer outside the safe range"},
      {"99999999999999999999", I, "integer outside the safe range"},
      // Literals.
      {"tru", I, "invalid literal at byte 0"},
      {"[nul]", I, "invalid literal at byte 1"},
      {"[True]", I, "invalid number at byte 1"},
      // Strings.
      {"\"abc", I, "unterminated string"},
      {"\"a\tb\"", I, "unescaped control in string"},
      {"\"a\nb\"", I, "unescaped control in string"},
      {"\"\\", I, "truncated escape"},
      {"\"\\x\"", I, "invalid escape \\x"},
      {"\"\\\xC3\xA9\"", I, "invalid escape \\\xC3\x83"},  // the byte C3 shown as U+00C3
      {"\"\\uDE00\"", I, "isolated low surrogate"},
      {"\"\\uD83Dx\"", I, "high surrogate without low surrogate"},
      {"\"\\uD83D\"", I, "high surrogate without low surrogate"},
      {"\"\\uD83D\\u0041\"", I, "invalid low surrogate"},
      {"\"\\uD83D\\uD83D\"", I, "invalid low surrogate"},
      {"\"\\u12\"", I, "truncated Unicode escape"},
      {"\"\\uD83D\\uDE0", I, "truncated Unicode escape"},
      {"\"\\u12G4\"", I, "invalid Unicode escape"},
      {"\"\\uD83D\\uZE00\"", I, "invalid Unicode escape"},
  };
  // SCOPED_TRACE adds the quoted input to every failing expectation, since a single loop covers
  // all the cases.
  for (const Refusal& c : cases) {
    SCOPED_TRACE(testing::Message() << "input " << testing::PrintToString(c.input));
    auto r = ParseDocument(c.input, c.maxBytes, c.maxDepth);
    ASSERT_FALSE(r.has_value());
    // The code is read from the error record, and the message is checked twice: unwrap drops the
    // "manifest: CODE: " prefix, while message keeps it.
    EXPECT_EQ(testing_support::CodeText(r.error()), c.code);
    EXPECT_EQ(r.error().unwrap().message(), c.message);
    EXPECT_EQ(r.error().message(), "manifest: " + c.code + ": " + c.message);
  }
}

// Each accepted input must parse to the given value. The "[1]" case sets maxBytes 3 and maxDepth
// 1, which shows that both limits are inclusive. Among the refusals, 2 bytes and a nested array at
// depth 1 fail.
TEST(ParseDocument, ReadsValues) {
  struct Accepted {
    std::string input;
    Json want;
    int64_t maxBytes = kManifestMaxBytes;
    int64_t maxDepth = kManifestMaxDepth;
  };
  const Accepted cases[] = {
      {"42", Json::Number("42")},
      {"\"x\"", Json::String("x")},
      {"null", Json::Null()},
      {"  {} ", Json::Object()},
      {"[1]", Json::Array({Json::Number("1")}), 3, 1},
      {"[true,false,null]", Json::Array({Json::Bool(true), Json::Bool(false), Json::Null()})},
      {"{\"b\" : [ ] ,\r\n\t\"a\":{}}", Json::Object({{"b", Json::Array()}, {"a", Json::Object()}})},
      {"[0,-1,9007199254740991,-9007199254740991]",
       Json::Array({Json::Number("0"), Json::Number("-1"), Json::Number("9007199254740991"),
                    Json::Number("-9007199254740991")})},
      {"\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", Json::String("\"\\/\b\f\n\r\t")},
      {"\"\\uD83D\\uDE00\"", Json::String("\xF0\x9F\x98\x80")},
      {"\"\\u00e9\\u20AC\"", Json::String("\xC3\xA9\xE2\x82\xAC")},
      {"\"\\u0000\"", Json::String(std::string(1, '\0'))},
      {"\"\x7F\xC3\xA9\"", Json::String("\x7F\xC3\xA9")},
      {nested(32), Json()},  // only acceptance is checked for this one
  };
  for (const Accepted& c : cases) {
    SCOPED_TRACE(testing::Message() << "input " << testing::PrintToString(c.input));
    auto r = ParseDocument(c.input, c.maxBytes, c.maxDepth);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    if (c.input != nested(32)) {
      EXPECT_EQ(*r, c.want);
    }
  }
}

// typeName yields a name for each of the six value kinds. Json::String("") still names string, so
// an empty value does not change the answer.
TEST(TypeName, NamesEveryKind) {
  EXPECT_EQ(typeName(Json::Null()), "null");
  EXPECT_EQ(typeName(Json::Bool(true)), "boolean");
  EXPECT_EQ(typeName(Json::Number("1")), "number");
  EXPECT_EQ(typeName(Json::String("")), "string");
  EXPECT_EQ(typeName(Json::Array()), "array");
  EXPECT_EQ(typeName(Json::Object()), "object");
}

// Failure builds a manifest error that carries a code, and errors::Wrap adds an outer "evaluate: "
// prefix. CodeText still finds INTEGRITY_MISMATCH beneath the wrap, and the full message shows
// both prefixes in order.
TEST(Code, FindsTheRecordThroughWrapsAndDefaults) {
  const platform::Error inner = Failure(kIntegrityMismatch, "cover hash does not match H_cover");
  const platform::Error wrapped = errors::Wrap(inner, "evaluate: ");
  EXPECT_EQ(testing_support::CodeText(wrapped), "INTEGRITY_MISMATCH");
  EXPECT_EQ(wrapped.message(), "evaluate: manifest: INTEGRITY_MISMATCH: cover hash does not match H_cover");
  // Unwrapping the record yields the inner error.
  EXPECT_EQ(inner.unwrap().message(), "cover hash does not match H_cover");
}

}  // namespace
}  // namespace zul::manifest
