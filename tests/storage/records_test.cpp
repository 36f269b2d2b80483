/*
 * Tests the JSON form of the stored records. It checks the exact text encodeStateJSON writes for
 * each member, the key order of maps, and the strict reading rules of decodeStrictJSON down to its
 * error messages. The reading cases cover unknown members, case-folding matches, duplicate and
 * null members, integer limits and trailing content. Further tests cover objectFromFacts, which
 * builds an Object from parsed cartridge facts, and observeIdentity, which records a sighting of a
 * key without losing earlier trust or the first sighting.
 */
#include <gtest/gtest.h>

#include "platform/time.h"
#include "storage/records.h"
#include "storage/state_files.h"
#include "storage/states.h"

namespace zul::storage {
namespace {

// The result is dereferenced without a check, so every text passed here must be a valid RFC 3339
// time.
platform::Time At(const char* text) { return *platform::ParseRFC3339(text); }

TEST(RecordsTest, ObjectWritesMembersInOrderAndOmitsEmptyOnes) {
  Object signed_object;
  signed_object.hash = std::string(64, 'a');
  signed_object.name = "news";
  signed_object.title = "News <&>";
  signed_object.public_key = "ed25519:KEY";
  signed_object.version = 3;
  signed_object.manifest_sha256 = std::string(64, 'b');
  signed_object.previous_release = "sha256:" + std::string(64, 'c');
  signed_object.entrypoint = "index.md";
  signed_object.profile = "static";
  signed_object.type = "site";
  signed_object.peers = {"zul://a/b"};
  signed_object.verified = true;
  signed_object.size = 1234;
  signed_object.source = "local";
  signed_object.imported_at = At("2026-12-13T00:26:05.04Z");
  // Members appear in a fixed order with two-space indentation and a closing newline, and the
  // peers array opens its own indented block.
  EXPECT_EQ(encodeStateJSON(signed_object),
            "{\n"
            "  \"hash\": \"" + std::string(64, 'a') + "\",\n"
            "  \"name\": \"news\",\n"
            "  \"title\": \"News \\u003c\\u0026\\u003e\",\n"
            "  \"public_key\": \"ed25519:KEY\",\n"
            "  \"version\": 3,\n"
            "  \"manifest_sha256\": \"" + std::string(64, 'b') + "\",\n"
            "  \"previous_release\": \"sha256:" + std::string(64, 'c') + "\",\n"
            "  \"entrypoint\": \"index.md\",\n"
            "  \"profile\": \"static\",\n"
            "  \"type\": \"site\",\n"
            "  \"peers\": [\n"
            "    \"zul://a/b\"\n"
            "  ],\n"
            "  \"verified\": true,\n"
            "  \"size\": 1234,\n"
            "  \"source\": \"local\",\n"
            "  \"imported_at\": \"2026-12-13T00:26:05.04Z\"\n"
            "}\n");

  Object unsigned_object;
  unsigned_object.hash = "h";
  unsigned_object.imported_at = At("2026-01-02T03:04:05Z");
  // With only the hash and time set, public_key, previous_release, peers and source are left out,
  // while the other empty strings and zeros are still written; only some members are omitted when
  // empty.
  EXPECT_EQ(encodeStateJSON(unsigned_object),
            "{\n  \"hash\": \"h\",\n  \"name\": \"\",\n  \"title\": \"\",\n  \"version\": 0,\n"
            "  \"manifest_sha256\": \"\",\n  \"entrypoint\": \"\",\n  \"profile\": \"\",\n  \"type\": \"\",\n"
            "  \"verified\": false,\n  \"size\": 0,\n  \"imported_at\": \"2026-01-02T03:04:05Z\"\n}\n");

  Object back;
  // Decoding the written text and writing it again must give the same bytes, so every written
  // member reads back.
  ASSERT_TRUE(decodeStrictJSON(encodeStateJSON(signed_object), &back));
  EXPECT_EQ(encodeStateJSON(back), encodeStateJSON(signed_object));
}

TEST(RecordsTest, StateMapsAreWrittenInKeyOrder) {
  headState s = headState::Fresh();
  s.heads["b/x"].name = "x";
  s.heads["a/y"].name = "y";
  s.heads["B/z"].name = "z";
  const std::string text = encodeStateJSON(s);
  // Keys sort bytewise, so the upper-case "B/z" comes before both lower-case keys.
  EXPECT_LT(text.find("\"B/z\""), text.find("\"a/y\""));
  EXPECT_LT(text.find("\"a/y\""), text.find("\"b/x\""));
  // Offset 4 is just past the opening brace, newline and two spaces, so format is the first member
  // written.
  EXPECT_EQ(text.find("\"format\""), 4u);
}

TEST(RecordsTest, ZeroTimeRoundTrips) {
  Identity id;
  id.public_key = "k";
  const std::string text = encodeStateJSON(id);
  // A zero time is written as year 1, not left out or written as an empty string.
  EXPECT_NE(text.find("\"first_seen\": \"0001-01-01T00:00:00Z\""), std::string::npos);
  Identity back;
  // A non-zero time is set first so the check shows that decoding overwrote it with the zero time.
  back.first_seen = platform::Now();
  ASSERT_TRUE(decodeStrictJSON(text, &back));
  EXPECT_EQ(back.first_seen, platform::kZeroTime);
}

// The reading rules, on records that hold each kind of member.
TEST(RecordsTest, ReadingRules) {
  struct Case {
    const char* name;
    const char* text;
    const char* error;  // empty for success
    int64_t version;    // of the Head read, on success
    const char* head_name;
  };
  // A null member leaves a scalar as it was, and a top-level null succeeds without changing the
  // record. On failing cases only the message is checked, so their version and name columns are
  // not used.
  const Case cases[] = {
      {"plain", R"({"name":"n","version":2})", "", 2, "n"},
      {"unknown member", R"({"name":"n","colour":1})", R"(json: unknown field "colour")", 0, ""},
      {"case-insensitive match", R"({"NAME":"n","Version":4})", "", 4, "n"},
      {"long s folds onto s", "{\"ver\xC5\xBFion\":5}", "", 5, ""},
      {"later duplicate wins", R"({"version":1,"version":7})", "", 7, ""},
      {"null leaves a scalar", R"({"version":6,"version":null})", "", 6, ""},
      {"fraction refused", R"({"version":1.5})",
       "json: cannot unmarshal number 1.5 into field Head.version of type int64", 0, ""},
      {"exponent refused", R"({"version":1e3})",
       "json: cannot unmarshal number 1e3 into field Head.version of type int64", 0, ""},
      {"out of range refused", R"({"version":9223372036854775808})",
       "json: cannot unmarshal number 9223372036854775808 into field Head.version of type int64", 0, ""},
      {"string for integer", R"({"version":"1"})",
       "json: cannot unmarshal string into field Head.version of type int64", 0, ""},
      {"content after document", R"({"version":1} {"version":2})", "content after JSON document", 0, ""},
      {"white space after document", "{\"version\":1}\n\t ", "", 1, ""},
      {"malformed text after document", R"({"version":1} x)",
       "invalid character 'x' looking for beginning of value", 0, ""},
      {"truncated", R"({"version":1)", "unexpected EOF", 0, ""},
      {"top-level null", "null", "", 0, ""},
      {"empty input", "", "EOF", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Head h;
    auto st = decodeStrictJSON(std::string_view(c.text), &h);
    // An empty error string selects the success branch; the test looks only at its first
    // character.
    if (*c.error) {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().message(), c.error);
    } else {
      ASSERT_TRUE(st) << st.error().message();
      EXPECT_EQ(h.version, c.version);
      EXPECT_EQ(h.name, c.head_name);
    }
  }
}

TEST(RecordsTest, NullEmptiesListsAndMapsButNotRecords) {
  Object o;
  // The later null member empties the list that the earlier member filled.
  ASSERT_TRUE(decodeStrictJSON(std::string_view(R"({"peers":["a"],"peers":null})"), &o));
  EXPECT_TRUE(o.peers.empty());

  libraryState s;
  ASSERT_TRUE(decodeStrictJSON(std::string_view(R"({"format":1,"objects":{"h":{"name":"x"}}})"), &s));
  // objects_present records that the member was read with a non-null value.
  EXPECT_TRUE(s.objects_present);
  ASSERT_EQ(s.objects.size(), 1u);
  EXPECT_EQ(s.objects["h"].name, "x");
  // This decodes into the same record. A null objects clears both the map and the present flag,
  // while the absent format member keeps its earlier value of 1.
  ASSERT_TRUE(decodeStrictJSON(std::string_view(R"({"objects":null})"), &s));
  EXPECT_FALSE(s.objects_present);
  EXPECT_TRUE(s.objects.empty());
  EXPECT_EQ(s.format, 1);  // left as it was
}

TEST(RecordsTest, NestedErrorsNameTheMember) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Errors deep in the tree name a record type followed by the members leading to the value, as in
  // Object.objects.verified. Time members give their own parse messages, and a whole-document type
  // mismatch says "into value of type".
  const Case cases[] = {
      {R"({"objects":{"h":{"nme":1}}})", R"(json: unknown field "nme")"},
      {R"({"objects":{"h":{"verified":"yes"}}})",
       "json: cannot unmarshal string into field Object.objects.verified of type bool"},
      {R"({"objects":{"h":{"imported_at":"yesterday"}}})", R"(parsing time "yesterday" as RFC 3339: invalid syntax)"},
      {R"({"objects":{"h":{"imported_at":"9999-12-31T23:59:59-01:00"}}})",
       R"(parsing time "9999-12-31T23:59:59-01:00": the offset moves it outside the years 0000 to 9999)"},
      {R"({"objects":{"h":{"imported_at":5}}})",
       "json: cannot unmarshal number 5 into field Object.objects.imported_at of type time"},
      {R"({"objects":{"h":"x"}})", "json: cannot unmarshal string into field libraryState.objects of type Object"},
      {R"({"objects":[]})",
       "json: cannot unmarshal array into field libraryState.objects of type map[string]Object"},
      {R"({"conflicts":[{"version":true}]})",
       "json: cannot unmarshal bool into field Conflict.conflicts.version of type int64"},
      {R"("text")", "json: cannot unmarshal string into value of type libraryState"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    libraryState s;
    auto st = decodeStrictJSON(std::string_view(c.text), &s);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), c.error);
  }
}

TEST(RecordsTest, ObjectFromFacts) {
  CartridgeFacts f;
  f.hash = std::string(64, '1');
  f.size = 99;
  f.canonical_manifest = R"({"a":1})";
  f.manifest = platform::Json::Object();
  // The integer entry in peers is dropped while the string entries keep their order.
  f.manifest.add("peers", platform::Json::Array({platform::Json::String("zul://x/y"), platform::Json::Int(3),
                                                  platform::Json::String("zul://z/w")}));
  // A previous_release that is not a string gives an empty value.
  f.manifest.add("previous_release", platform::Json::Int(1));
  f.name = "n";
  f.public_key = "ed25519:K";
  f.version = 2;
  const platform::Time now = At("2026-05-06T07:08:09Z");
  const Object o = objectFromFacts(f, "local", now);
  // manifest_sha256 is expected as one fixed 64-character hex string for these facts.
  EXPECT_EQ(o.manifest_sha256, "015abd7f5cc57a2dd94b7590f04ad8084273905ee33ec5cebeae62276a97f862");
  EXPECT_EQ(o.peers, (std::vector<std::string>{"zul://x/y", "zul://z/w"}));
  EXPECT_EQ(o.previous_release, "");
  // verified is true here with a public key set, and false below once the key is cleared.
  EXPECT_TRUE(o.verified);
  EXPECT_EQ(o.size, 99);
  EXPECT_EQ(o.source, "local");
  EXPECT_EQ(o.imported_at, now);

  f.manifest = platform::Json::Object();
  // A peers member that is a single string rather than an array gives no peers.
  f.manifest.add("peers", platform::Json::String("zul://x/y"));
  f.manifest.add("previous_release", platform::Json::String("sha256:abc"));
  f.public_key.clear();
  const Object u = objectFromFacts(f, "", now);
  EXPECT_TRUE(u.peers.empty());
  EXPECT_EQ(u.previous_release, "sha256:abc");
  EXPECT_FALSE(u.verified);
}

TEST(RecordsTest, ObserveIdentityKeepsTrustAndFirstSeen) {
  std::map<std::string, Identity> ids;
  const platform::Time t1 = At("2026-01-01T00:00:00Z");
  const platform::Time t2 = At("2026-02-01T00:00:00Z");
  // The first sighting creates an untrusted entry with its public_key filled in.
  observeIdentity(ids, "k", t1);
  EXPECT_FALSE(ids["k"].trusted);
  EXPECT_EQ(ids["k"].public_key, "k");
  ids["k"].trusted = true;
  // A later sighting moves only last_seen; the trust set by hand and first_seen both stay.
  observeIdentity(ids, "k", t2);
  EXPECT_TRUE(ids["k"].trusted);
  EXPECT_EQ(ids["k"].first_seen, t1);
  EXPECT_EQ(ids["k"].last_seen, t2);
  // publicationKey joins the key and the name with a slash.
  EXPECT_EQ(publicationKey("ed25519:K", "news"), "ed25519:K/news");
}

}  // namespace
}  // namespace zul::storage
