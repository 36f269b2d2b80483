/*
 * Tests the response helpers of http/http.h on bare Response objects and FakeRequest. The tests
 * cover writeJSON and writeError output, case-blind header replacement and the exact method check.
 * They also cover decodeJSON, which accepts one JSON document of at most 65536 bytes and only the
 * members declared to it.
 */
#include "http/http.h"

#include <gtest/gtest.h>

#include <string>

#include "http/fake_request.h"

namespace zul::http {
namespace {

using platform::Json;
using testing::FakeRequest;

TEST(WriteJSON, CompactWithEscapesAndNewline) {
  Response w;
  w.status = 418;
  writeJSON(w, Json::Object({{"a", Json::String("<b>&</b>")}, {"n", Json::Int(1)}}));
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.Get("content-type"), "application/json; charset=utf-8");
  EXPECT_EQ(w.body, "{\"a\":\"\\u003cb\\u003e\\u0026\\u003c/b\\u003e\",\"n\":1}\n");
}

TEST(WriteError, StatusAndErrorDocument) {
  Response w;
  writeError(w, 403, Code::kHostRejected, "invalid local Host");
  EXPECT_EQ(w.status, 403);
  EXPECT_EQ(w.Get("Content-Type"), "application/json; charset=utf-8");
  // writeError keeps the given status and wraps the code's text and the message in an error
  // object.
  EXPECT_EQ(w.body, "{\"error\":{\"code\":\"HOST_REJECTED\",\"message\":\"invalid local Host\"}}\n");
}

TEST(Response, SetReplacesWithoutRegardToCase) {
  Response w;
  w.Set("Content-Type", "text/plain");
  w.Set("X-Other", "1");
  w.Set("content-type", "text/html");
  // The second Set, spelled in another case, replaced the first header instead of adding one.
  ASSERT_EQ(w.headers.size(), 2u);
  EXPECT_EQ(w.Get("CONTENT-TYPE"), "text/html");
  EXPECT_EQ(w.Get("Missing"), "");
}

TEST(Method, ExactMatchOr405WithAllow) {
  struct Case {
    std::string got, want;
    bool ok;
  } cases[] = {{"GET", "GET", true},
               {"POST", "POST", true},
               {"POST", "GET", false},
               {"get", "GET", false},
               {"HEAD", "GET", false}};
  // Method names compare case-sensitively, and HEAD is not taken for GET. A refusal is 405 with
  // Allow naming the wanted method.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.got + " for " + c.want);
    FakeRequest r;
    r.method = c.got;
    Response w;
    EXPECT_EQ(method(w, r, c.want), c.ok);
    if (c.ok) {
      // An accepted method writes nothing.
      EXPECT_EQ(w.body, "");
      continue;
    }
    EXPECT_EQ(w.status, 405);
    EXPECT_EQ(w.Get("Allow"), c.want);
    EXPECT_EQ(w.body, "{\"error\":{\"code\":\"METHOD_NOT_ALLOWED\",\"message\":\"method not allowed\"}}\n");
  }
}

TEST(DecodeJSON, OneBoundedDocumentOfDeclaredMembers) {
  const std::string kInvalid = "invalid request JSON";
  const std::string kTwo = "request must contain one JSON document";
  // A document of exactly n bytes: {"uri":"aaa..."}.
  auto sized = [](size_t n) { return "{\"uri\":\"" + std::string(n - 10, 'a') + "\"}"; };
  // sized(n) adds n - 10 'a's to the 10 bytes of {"uri":""}, so sized(65536) is exactly the limit
  // and sized(65537) one byte over. A document over the limit is invalid JSON. A short document
  // followed by anything else, even blanks that run past the limit, is reported as two documents.
  struct Case {
    std::string name;
    std::string body;
    std::string message;  // empty: accepted
    bool fail_reads = false;
  } cases[] = {
      {"members", R"({"uri":"zul://x","update":true})", ""},
      {"surrounding blanks", " \n{\"uri\":\"u\"}\n\t ", ""},
      {"null leaves the record", "null", ""},
      {"exactly the limit", sized(65536), ""},
      {"unknown member", R"({"uri":"u","extra":1})", kInvalid},
      {"wrong type", R"({"update":"yes"})", kInvalid},
      {"not an object", "[1]", kInvalid},
      {"empty body", "", kInvalid},
      {"blank body", "  \n", kInvalid},
      {"syntax error", "{\"uri\":}", kInvalid},
      {"cut short", "{\"uri\":\"u\"", kInvalid},
      {"document longer than the limit", sized(65537), kInvalid},
      {"read failure", "{}", kInvalid, true},
      {"two documents", "{}{}", kTwo},
      {"two documents apart", "{\"uri\":\"u\"}\n{\"uri\":\"v\"}", kTwo},
      {"trailing text", "{} x", kTwo},
      {"document then bytes past the limit", "{}" + std::string(65540, ' '), kTwo},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRequest r;
    r.method = "POST";
    r.body = c.body;
    // 4096-byte chunks make the larger bodies arrive over several reads.
    r.chunk = 4096;
    r.fail_reads = c.fail_reads;
    std::string uri;
    bool update = false;
    Response w;
    bool ok = decodeJSON(w, r, "openRequest",
                         {{"uri", platform::ReadString("openRequest", "uri", &uri)},
                          {"update", platform::ReadBool("openRequest", "update", &update)}});
    if (c.message.empty()) {
      EXPECT_TRUE(ok) << w.body;
      EXPECT_EQ(w.body, "");
      continue;
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(w.status, 400);
    // Every refusal is a 400 with code INVALID_JSON and the case's message.
    EXPECT_EQ(w.body, "{\"error\":{\"code\":\"INVALID_JSON\",\"message\":\"" + c.message + "\"}}\n");
  }
}

TEST(DecodeJSON, BindsMembersAndReadsNoFurtherThanTheLimit) {
  FakeRequest r;
  r.body = R"({"uri":"zul://a","update":true})";
  std::string uri;
  bool update = false;
  Response w;
  ASSERT_TRUE(decodeJSON(w, r, "openRequest",
                         {{"uri", platform::ReadString("openRequest", "uri", &uri)},
                          {"update", platform::ReadBool("openRequest", "update", &update)}}));
  EXPECT_EQ(uri, "zul://a");
  EXPECT_TRUE(update);

  FakeRequest huge;
  // A 4 MiB body of blanks, handed out 1 MiB per read.
  huge.body = std::string(4 << 20, ' ');
  huge.chunk = 1 << 20;
  EXPECT_FALSE(decodeJSON(w, huge, "openRequest", {}));
  // Each read takes no more than it asks for, so consumed() bounds what decodeJSON requested: at
  // most one byte past the 65536-byte limit.
  EXPECT_LE(huge.consumed(), 65537u);
}

}  // namespace
}  // namespace zul::http
