/*
 * Checks the state codec for fixed record shapes against the general JSON writer and reader.
 * encodeState must write byte for byte what encodeStateJSON writes and report whether that text
 * would read back unchanged. decodeState and checkState must accept and refuse exactly what
 * decodeStrictJSON does, with the same messages. checkState reads without keeping map entries, so
 * only scalars and presence flags are compared for it. Inputs cover each state file type,
 * edge-case times and texts, and a streaming form that hands the text to a sink piece by piece.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/time.h"
#include "storage/state_codec.h"
#include "storage/state_files.h"
#include "storage/states.h"

namespace zul::storage {
namespace {

// Every member except the hash, the title and the import time is fixed, so steps differ only where
// they change a record.
Object Record(const std::string& hash, const std::string& title) {
  Object o;
  o.hash = hash;
  o.name = "news";
  o.title = title;
  o.version = 2;
  o.peers = {"zul://a.test/x"};
  o.imported_at = platform::Now();
  return o;
}

// The shape encoder's text is the general writer's, byte for byte, as records
// come, change and go; it tells when the text would not read back as it is.
TEST(StateCodecTest, EncoderMatchesTheGeneralWriter) {
  // One state is carried through all the steps, so each change builds on what the steps before it
  // left.
  libraryState s = libraryState::Fresh();
  struct Step {
    const char* what;
    std::function<void(libraryState&)> change;
    // This is the expected result of encodeState, false when a string holds bytes that are not
    // valid UTF-8 and the text would not decode to the same record.
    bool lossless;
  };
  // Some lambdas use the comma operator to make two changes. "invalid key" first erases "d" so
  // that only the bad key makes the step lossy, and "all gone" returns to an empty, lossless
  // state.
  const Step steps[] = {
      {"empty", [](libraryState&) {}, true},
      {"one", [](libraryState& c) { c.objects["b"] = Record("b", "B"); }, true},
      {"several",
       [](libraryState& c) {
         c.objects["a"] = Record("a", "A <&>");
         c.objects["c"] = Record("c", "C\n\"q\"");
         c.objects["c"].peers.clear();
         // These fill optional members that Record leaves empty, so their written form is compared
         // too.
         c.objects["c"].public_key = "ed25519:k";
         c.objects["c"].source = "imported";
         c.objects["c"].previous_release = "sha256:p";
       },
       true},
      {"conflicts",
       [](libraryState& c) {
         c.conflicts.push_back(Conflict{"k", "n", 1, "h", "m", platform::Now()});
         // The zero time in the second conflict compares how a zero time is written.
         c.conflicts.push_back(Conflict{"k", "n", 2, "h2", "m", platform::kZeroTime});
       },
       true},
      {"odd key", [](libraryState& c) { c.objects["<key>\u2028"] = Record("x", "X"); }, true},
      {"invalid text", [](libraryState& c) { c.objects["d"] = Record("d", "\xff"); }, false},
      {"invalid peer", [](libraryState& c) { c.objects["d"] = Record("d", "D"), c.objects["d"].peers = {"\xc3"}; },
       false},
      {"invalid key", [](libraryState& c) { c.objects.erase("d"), c.objects["\xfe"] = Record("e", "E"); }, false},
      {"all gone", [](libraryState& c) { c.objects.clear(), c.conflicts.clear(); }, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change(s);
    std::string text;
    // The text is filled whatever the lossless result is, and it must still equal the general
    // writer's output.
    EXPECT_EQ(encodeState(s, &text), step.lossless);
    EXPECT_EQ(text, encodeStateJSON(s));
  }
}

TEST(StateCodecTest, EncoderMatchesForEveryStateFile) {
  const platform::Time t = platform::Now();
  headState heads = headState::Fresh();
  heads.heads["k/n"] = Head{"k", "n", 3, "h", "m", "continuous"};
  locationState locations = locationState::Fresh();
  locations.bindings["a.test"] = Binding{"a.test", "k", 4, "p", t, platform::kZeroTime};
  locations.hash_sources["h"] = {"https://a.test/x", "https://b.test/y"};
  // An empty list value is compared as well as a filled one.
  locations.key_sources["k"] = {};
  identityState identities = identityState::Fresh();
  identities.identities["k"] = Identity{"k", true, t, t};
  // One string is reused across the three encodes; each equality shows encodeState replaced its
  // contents rather than appending.
  std::string text;
  encodeState(heads, &text);
  EXPECT_EQ(text, encodeStateJSON(heads));
  encodeState(locations, &text);
  EXPECT_EQ(text, encodeStateJSON(locations));
  encodeState(identities, &text);
  EXPECT_EQ(text, encodeStateJSON(identities));
}

// Times and texts the encoder writes on its own fast paths (date
// arithmetic, runs of plain bytes) come out as the general writer's text,
// and the decoder reads them back to the same record.
TEST(StateCodecTest, TimesAndTextsRoundTrip) {
  // The times span years 0000 and 9999, leap and non-leap century years, the instants on either
  // side of 1970, and fractions from one to nine digits.
  const char* const times[] = {
      "0001-01-01T00:00:00Z",           "0000-01-01T00:00:00Z",          "0000-02-29T23:59:59.5Z",
      "1600-02-29T00:00:00Z",           "1899-12-31T23:59:59.999999999Z", "1900-03-01T00:00:00Z",
      "1969-12-31T23:59:59.000000001Z", "1970-01-01T00:00:00Z",          "2000-02-29T12:00:00.1Z",
      "2026-12-15T03:04:05.123456780Z", "2100-03-01T00:00:00.000001Z",   "9999-12-31T23:59:59.999999999Z",
  };
  // The texts cover quote, backslash and slash, HTML-sensitive characters, control bytes and DEL,
  // multi-byte characters up to four bytes, and U+2028 and U+2029.
  const char* const texts[] = {
      "",      "plain text", "a\"b\\c/d", "<&>",   "\n\r\t\b\f\x01\x1f\x7f", "\u00e9\u4e2d\U0001f600",
      "x\u2028y\u2029", "\xe2\x80\xa7\xe2\x80\xaa",  // the neighbours of U+2028 and U+2029 stay as they are
  };
  libraryState s = libraryState::Fresh();
  int i = 0;
  for (const char* t : times) {
    for (const char* text : texts) {
      Object o = Record(std::to_string(i++), text);
      o.name = text;
      o.peers = {text, "p"};
      auto when = platform::ParseRFC3339(t);
      ASSERT_TRUE(when) << t;
      o.imported_at = *when;
      // Keys join the running index with the text, so every key is distinct even when the text is
      // empty.
      s.objects[o.hash + text] = o;
    }
  }
  std::string out;
  // Every text here is valid UTF-8, so the encode must report lossless.
  ASSERT_TRUE(encodeState(s, &out));
  ASSERT_EQ(out, encodeStateJSON(s));
  libraryState back;
  ASSERT_TRUE(decodeState(out, &back));
  // Comparing records rather than text checks the decoder on its own.
  EXPECT_EQ(back.objects, s.objects);
}

// The shape decoder gives what the general reader gives: the same record, or
// the same error, for the reading rules that are easy to get wrong.
TEST(StateCodecTest, DecoderAgreesWithTheGeneralReader) {
  // The inputs include case-differing and folded member names, duplicate members at each level,
  // and nulls in maps, lists and scalars. They also include wrong types, an out-of-range number,
  // bad and edge times, escapes and invalid UTF-8 in strings, truncation at several points, deep
  // nesting, trailing commas, and content after the document.
  const char* const inputs[] = {
      "",
      "  ",
      "null",
      "[]",
      R"({"format":1,"objects":{}})",
      R"({"FORMAT":1,"Objects":{"h":{"HASH":"h","ſource":"s","\u212ay":1}}})",
      R"({"format":1,"objects":{"a":{"title":"x"}},"objects":{"b":{"title":"y"}}})",
      R"({"format":1,"objects":{"a":{"title":"x"}},"objects":null})",
      R"({"format":1,"objects":{"a":{"title":"x"},"a":{"name":"n"}}})",
      R"({"format":1,"objects":{"a":null,"b":{"peers":[null,"p"],"title":null}}})",
      R"({"format":1,"objects":{"a":{"peers":["p"],"peers":null}}})",
      R"({"format":null,"objects":{}})",
      R"({"format":1.0,"objects":{}})",
      R"({"format":"1","objects":{}})",
      R"({"format":1,"objects":[]})",
      R"({"format":1,"objects":{"a":[]}})",
      R"({"format":1,"objects":{"a":{"peers":[1]}}})",
      R"({"format":1,"objects":{"a":{"verified":"yes"}}})",
      R"({"format":1,"objects":{"a":{"imported_at":5}}})",
      R"({"format":1,"objects":{"a":{"imported_at":"yesterday"}}})",
      R"({"format":1,"objects":{"a":{"imported_at":"0001-01-01T00:00:00Z"}}})",
      R"({"format":1,"objects":{"a":{"imported_at":"9999-12-31T23:59:59Z"}}})",
      R"({"format":1,"objects":{"a":{"imported_at":"2026-12-31T23:59:59.123456789+05:30"}}})",
      R"({"format":1,"objects":{"a":{"size":99999999999999999999}}})",
      R"({"format":1,"conflicts":[{"hash":"h"},null,{"version":"2"}]})",
      R"({"format":1,"conflicts":{}})",
      R"({"format":1,"colour":1,"objects":{"a":{"nme":1}}})",
      R"({"format":1,"objects":{"a":{"nme":1}},"x":)",
      R"({"format":1,"objects":{"a":{"nme":1}}} {})",
      R"({"format":1,"objects":{"a":{"nme":1}}} x)",
      R"({"format":1,"objects":{}} {})",
      R"({"format":1,"objects":{}} ])",
      R"({"format":1,"objects":{"a":{"title":"\ud800x\u00e9\/"}}})",
      "{\"format\":1,\"objects\":{\"a\":{\"title\":\"\xff\xc3\"}}}",
      R"({"format":1,"objects":{"a":{"title":"unterminated)",
      R"({"format":1,"objects":{"a":{"title":"x"})",
      R"({"format":1,"objects":{"a" {}}})",
      R"({"format":1,"objects":{"a":{}}, })",
      R"({"format":1,"objects":{"a":{"peers":[[[[[[[[]]]]]]]]}}})",
      R"({"format":1,"objects":{"a":{"peers":["p",]}}})",
      R"({"format":tru})",
      R"({"format":-})",
  };
  for (const char* in : inputs) {
    SCOPED_TRACE(in);
    libraryState general;
    libraryState shaped;
    libraryState checked;
    // All three readers start from default records, so the comparisons are made against the same
    // starting values.
    auto want = decodeStrictJSON(in, &general);
    auto got = decodeState(in, &shaped);
    // The check that keeps no entries refuses and accepts exactly the same.
    auto check = checkState(in, &checked);
    // On a mismatch, the message printed is the error from whichever reader refused.
    ASSERT_EQ(got.has_value(), want.has_value()) << (want ? got.error().message() : want.error().message());
    ASSERT_EQ(check.has_value(), want.has_value());
    if (!want) {
      EXPECT_EQ(got.error().message(), want.error().message());
      EXPECT_EQ(check.error().message(), want.error().message());
      continue;
    }
    // The records are compared through their written text, which covers every member.
    EXPECT_EQ(encodeStateJSON(shaped), encodeStateJSON(general));
    EXPECT_EQ(shaped.objects_present, general.objects_present);
    EXPECT_EQ(checked.format, general.format);
    EXPECT_EQ(checked.objects_present, general.objects_present);
    // checkState keeps format and the presence flag but drops every map entry.
    EXPECT_TRUE(checked.objects.empty());
  }
}

TEST(StateCodecTest, DecoderAgreesForTheOtherStateFiles) {
  const char* const inputs[] = {
      R"({"format":1,"heads":{"k/n":{"public_key":"k","version":2,"chain_state":"x"}}})",
      R"({"format":1,"heads":{"k/n":{"version":"2"}}})",
      R"({"format":1,"heads":null})",
      (R"({"format":1,"bindings":{"a":{"sequence":3,"accepted_at":"2026-01-02T03:04:05.5+01:00"}},)"
       R"("hash_sources":{"h":["u",null]},"key_sources":{"k":null}})"),
      R"({"format":1,"bindings":{},"hash_sources":{"h":[1]}})",
      R"({"format":1,"bindings":{},"hash_sources":{"h":"u"}})",
      R"({"format":1,"identities":{"k":{"trusted":true,"first_seen":null}}})",
      R"({"format":1,"identities":{"k":{"trusted":1}}})",
  };
  for (const char* in : inputs) {
    SCOPED_TRACE(in);
    headState gh, sh;
    locationState gl, sl;
    identityState gi, si;
    // The generic lambda accepts each reader's result type. On success it compares the two given
    // texts; the checkState calls pass two empty strings, so for them only acceptance and the
    // error text count.
    auto check = [](auto want, auto got, const std::string& a, const std::string& b) {
      ASSERT_EQ(got.has_value(), want.has_value());
      if (!want) {
        EXPECT_EQ(got.error().message(), want.error().message());
      } else {
        EXPECT_EQ(a, b);
      }
    };
    auto wh = decodeStrictJSON(in, &gh);
    auto fh = decodeState(in, &sh);
    // Each input is read as all three state types, so the refusal messages for types it does not
    // belong to must match as well.
    check(wh, fh, encodeStateJSON(sh), encodeStateJSON(gh));
    headState ch;
    check(wh, checkState(in, &ch), "", "");
    // The check drops entries even when the heads map decodes.
    EXPECT_TRUE(ch.heads.empty());
    auto wl = decodeStrictJSON(in, &gl);
    auto fl = decodeState(in, &sl);
    check(wl, fl, encodeStateJSON(sl), encodeStateJSON(gl));
    auto wi = decodeStrictJSON(in, &gi);
    auto fi = decodeState(in, &si);
    check(wi, fi, encodeStateJSON(si), encodeStateJSON(gi));
    identityState ci;
    check(wi, checkState(in, &ci), "", "");
    // checkState must keep the identities presence flag as the general reader sets it.
    EXPECT_EQ(ci.identities_present, gi.identities_present);
  }
}

// Written in pieces, the text is the whole text exactly; a sink that fails
// ends the encode with its error and is not called again.
TEST(StateCodecTest, StreamedTextIsTheWholeText) {
  libraryState s = libraryState::Fresh();
  // Enough records for several pieces.
  for (int i = 0; i < 3000; i++) {
    // The hash is the index written as 64 hex digits, which keeps the keys unique and sorted in
    // index order.
    Object o = Record(fmt::format("{:064x}", i), "Title <" + std::to_string(i) + ">");
    s.objects[o.hash] = o;
  }
  const std::string whole = encodeStateJSON(s);
  std::vector<std::string> pieces;
  // The sink form returns the lossless flag as its value, or the sink's error when the sink fails.
  auto lossless = encodeState(s, [&](std::string_view piece) -> Status {
    pieces.emplace_back(piece);
    return {};
  });
  ASSERT_TRUE(lossless);
  EXPECT_TRUE(*lossless);
  // More than two pieces shows the text really was cut at least twice.
  ASSERT_GT(pieces.size(), 2u);
  std::string joined;
  for (const std::string& p : pieces) joined += p;
  EXPECT_EQ(joined, whole);

  int calls = 0;
  auto failed = encodeState(s, [&](std::string_view) -> Status {
    // The sink fails on its second call, and calls staying at 2 shows the encoder stops at the
    // first sink error.
    if (++calls == 2) return Fail("disk full");
    return {};
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "disk full");
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace zul::storage
