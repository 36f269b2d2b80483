/*
 * Tests the JSON writer, decoder and record binding. The writer escapes HTML-significant bytes and
 * line and paragraph separators, turns bytes that are not valid UTF-8 into U+FFFD, and keeps
 * members in the order added. The decoder keeps number text as written, keeps duplicate keys,
 * reports errors with fixed messages and refuses deep nesting. BindObject assigns members to
 * struct fields, matching names without regard to case.
 */
#include "platform/json.h"

#include <gtest/gtest.h>

#include "platform/json_decode.h"

namespace zul::platform {
namespace {

TEST(JsonWriterTest, Escaping) {
  const struct {
    std::string in;
    std::string want;
  } cases[] = {
      {"<a href=\"x\">&</a>", R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e")"},
      {"line\u2028para\u2029", R"("line\u2028para\u2029")"},
      {"\n\r\t\b\f\\", R"("\n\r\t\b\f\\")"},
      {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
      {"bad \xff utf8", R"("bad \ufffd utf8")"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WriteJson(Json::String(c.in)), c.want) << c.in;
  }
}

TEST(JsonWriterTest, IndentedAndCompactKeepMemberOrder) {
  Json v = Json::Object();
  v.add("zeta", Json::Int(1));
  // Json() is null, and Number keeps its text, so -12 is written exactly as given.
  v.add("alpha", Json::Array({Json::Bool(true), Json(), Json::Number("-12")}));
  v.add("empty_list", Json::Array());
  v.add("empty_map", Json::Object());
  // The indented form uses two spaces per level, and empty containers stay on one line as [] and
  // {}.
  EXPECT_EQ(WriteJson(v),
            "{\n  \"zeta\": 1,\n  \"alpha\": [\n    true,\n    null,\n    -12\n  ],\n"
            "  \"empty_list\": [],\n  \"empty_map\": {}\n}");
  EXPECT_EQ(WriteJson(v, JsonStyle::kCompact),
            R"({"zeta":1,"alpha":[true,null,-12],"empty_list":[],"empty_map":{}})");
}

TEST(JsonDecodeTest, Values) {
  // Both "a" members are kept, so there are three. The number keeps its text "-2.5e3", and the
  // surrogate-pair escape becomes one four-byte UTF-8 sequence.
  auto v = DecodeJsonDocument(R"( {"a": [1, -2.5e3, "x\u00e9\ud83d\ude00"], "b": null, "a": true} )");
  ASSERT_TRUE(v) << v.error().message();
  ASSERT_EQ(v->members().size(), 3u);
  EXPECT_EQ(v->members()[0].second.items()[1].text(), "-2.5e3");
  EXPECT_EQ(v->members()[0].second.items()[2].text(), "x\xc3\xa9\xf0\x9f\x98\x80");
  EXPECT_TRUE(v->find("a")->as_bool()) << "the later duplicate is found";
}

// Empty or blank input gives "EOF", while input cut off inside a value gives "unexpected EOF". A
// second complete value reports content after the document, and any other trailing byte reports
// the invalid character.
TEST(JsonDecodeTest, Errors) {
  const struct {
    std::string in;
    std::string want;
  } cases[] = {
      {"", "EOF"},
      {"  ", "EOF"},
      {"{", "unexpected EOF"},
      {"[1,", "unexpected EOF"},
      {"x", "invalid character 'x' looking for beginning of value"},
      {"{1:2}", "invalid character '1' looking for beginning of object key string"},
      {R"({"a" 1})", "invalid character '1' after object key"},
      {R"({"a":1 "b":2})", "invalid character '\"' after object key:value pair"},
      {"[1 2]", "invalid character '2' after array element"},
      {"-x", "invalid character 'x' in numeric literal"},
      {"1.x", "invalid character 'x' after decimal point in numeric literal"},
      {"tru", "unexpected EOF"},
      {"trUe", "invalid character 'U' in literal true (expecting 'u')"},
      {"\"a\x01\"", "invalid character '\\x01' in string literal"},
      {R"("\q")", "invalid character 'q' in string escape code"},
      {R"("\u12g4")", "invalid character 'g' in \\u hexadecimal character escape"},
      {"{} {}", "content after JSON document"},
      {"{} x", "invalid character 'x' looking for beginning of value"},
  };
  for (const auto& c : cases) {
    auto v = DecodeJsonDocument(c.in);
    ASSERT_FALSE(v) << c.in;
    EXPECT_EQ(v.error().message(), c.want) << c.in;
  }
}

// Plain runs of a string are scanned several bytes at a time: a byte that
// ends the run must be seen at any offset, before, inside or after a word.
TEST(JsonDecodeTest, StringRunsStopAtEverySpecialByte) {
  const struct {
    std::string special;  // as written in the text
    std::string decoded;  // what the string then holds
  } cases[] = {
      {"\\\"", "\""},
      {"\\\\", "\\"},
      {"\\u0041", "A"},
      {"\xc3\xa9", "\xc3\xa9"},
      {"\xff", "\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    // The special text sits after 0 to 19 plain bytes, with 20 plain bytes in all. For example,
    // before = 7 gives seven 'a's, the special text, then twelve 'b's.
    for (size_t before = 0; before < 20; before++) {
      const std::string head(before, 'a');
      const std::string tail(19 - before, 'b');
      auto v = DecodeJsonDocument("\"" + head + c.special + tail + "\"");
      ASSERT_TRUE(v) << c.special << " after " << before;
      EXPECT_EQ(v->text(), head + c.decoded + tail) << c.special << " after " << before;
    }
  }
  for (size_t before = 0; before < 20; before++) {
    // A control byte must be refused at every offset, not only where a multi-byte scan would line
    // up with it.
    auto v = DecodeJsonDocument("\"" + std::string(before, 'a') + "\x01" + std::string(8, 'b') + "\"");
    ASSERT_FALSE(v) << "control byte after " << before;
    EXPECT_EQ(v.error().message(), "invalid character '\\x01' in string literal");
  }
  // A string cut off inside a plain run of 17 bytes ends with "unexpected EOF".
  auto cut = DecodeJsonDocument("\"" + std::string(17, 'a'));
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().message(), "unexpected EOF");
}

TEST(JsonDecodeTest, DeepNestingIsRefusedNotRecursedInto) {
  std::string deep(200000, '[');
  auto v = DecodeJsonDocument(deep);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().message(), "exceeded max depth");
}

TEST(JsonBindTest, RecordRules) {
  struct Rec {
    std::string name = "keep";
    int64_t count = 7;
    std::vector<std::string> tags{"t"};
  };
  const auto bind = [](std::string_view text, Rec* r) -> Status {
    auto v = DecodeJsonDocument(text);
    if (!v) return Fail(v.error());
    // The record name and field name passed to each reader form the path in error messages, such
    // as rec.count.
    return BindObject(*v, "rec", {{"name", ReadString("rec", "name", &r->name)},
                                  {"count", ReadInt("rec", "count", &r->count)},
                                  {"tags", ReadStringList("rec", "tags", &r->tags)}});
  };
  Rec r;
  // "NAME" and "name" both match name, and the later one sets it. "Count" matches count.
  ASSERT_TRUE(bind(R"({"NAME":"a","name":"b","Count":3})", &r));
  EXPECT_EQ(r.name, "b") << "later duplicate wins, case-insensitive match";
  EXPECT_EQ(r.count, 3);

  Rec n;
  // null leaves a scalar at its default but empties the list.
  ASSERT_TRUE(bind(R"({"name":null,"count":null,"tags":null})", &n));
  EXPECT_EQ(n.name, "keep") << "null leaves a scalar as it was";
  EXPECT_EQ(n.count, 7);
  EXPECT_TRUE(n.tags.empty()) << "null makes a list absent";

  Rec e;
  // An unknown member fails the whole bind. A fractional number or a string is not converted to
  // int64.
  EXPECT_EQ(bind(R"({"other":1})", &e).error().message(), "json: unknown field \"other\"");
  EXPECT_EQ(bind(R"({"count":1.5})", &e).error().message(),
            "json: cannot unmarshal number 1.5 into field rec.count of type int64");
  EXPECT_EQ(bind(R"({"count":"1"})", &e).error().message(),
            "json: cannot unmarshal string into field rec.count of type int64");
}

}  // namespace
}  // namespace zul::platform
