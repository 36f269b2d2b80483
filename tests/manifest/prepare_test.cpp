/*
 * Checks Prepare, which turns an author's source manifest into stored bytes. The expected output
 * has members sorted by name at every level and no whitespace. The stale cover, files and key
 * members are replaced by the given cover hash, the given resources' hashes and the given key, and
 * no key is written when it is empty. Prepare's output must pass Validate and come back unchanged
 * when prepared again. Its refusals cover a reader error, a non-object top level, a reserved
 * resource name, a key without a signature, a broken rule and an entrypoint missing from the
 * files.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manifest/document.h"
#include "manifest/error.h"
#include "manifest/manifest.h"
#include "platform/digest.h"

namespace zul::manifest {
namespace {

const std::string kIndex = "# Hello\n";
const std::string kImage = "image";
const std::string kCover = platform::Sha256Hex("cover");
// Each FileView pairs a resource name with its bytes, which are hashed into the files member.
const std::vector<FileView> kResources = {{"index.md", kIndex}, {"img/a.png", kImage}};

// Builds the "sha256:"-prefixed hex form that the files member holds for each resource.
std::string hashOf(std::string_view data) { return "sha256:" + platform::Sha256Hex(data); }

// An author's source: stale files and cover, a key, members out of order,
// nested objects, numbers and strings that need escapes.
const std::string kSource = R"({
  "version": 1, "format": 1, "protocol": "zul/1", "name": "demo",
  "title": "Caf\u00e9 <&>", "profile": "text", "type": "article",
  "entrypoint": "index.md",
  "cover_hash": "sha256:0000",
  "files": {"old.md": "sha256:1111"},
  "public_key": "ed25519:STALE",
  "extensions": {"org.example": {"z": [1, -20, {"b": null, "a": true}], "A": "\t\u0001\u2028\"\\\/"}}
})";

TEST(Prepare, WritesSortedCompactBytesWithTheInventory) {
  auto p = Prepare(kSource, kResources, kCover, false, "");
  ASSERT_TRUE(p.has_value()) << p.error().message();
  const std::string want =
      R"({"cover_hash":"sha256:)" + kCover +
      R"(","entrypoint":"index.md",)"
      R"("extensions":{"org.example":{"A":"\t\u0001\u2028\"\\/","z":[1,-20,{"a":true,"b":null}]}},)"
      R"("files":{"img/a.png":")" +
      hashOf(kImage) + R"(","index.md":")" + hashOf(kIndex) +
      R"("},)"
      R"("format":1,"name":"demo","profile":"text","protocol":"zul/1",)"
      "\"title\":\"Caf\xC3\xA9 \\u003c\\u0026\\u003e\","
      R"("type":"article","version":1})";
  EXPECT_EQ(p->bytes, want);
  // The record keeps exactly the returned bytes. With an empty key, no public_key member is
  // written at all.
  EXPECT_EQ(p->manifest.raw, p->bytes);
  EXPECT_EQ(p->manifest.public_key, "");
  EXPECT_EQ(p->manifest.value.find("public_key"), nullptr);
}

TEST(Prepare, IsDeterministicAndAlwaysValidates) {
  // Reversed resources must give identical bytes, because files entries are written sorted by
  // name.
  const std::vector<FileView> reversed = {kResources[1], kResources[0]};
  const std::string key = "ed25519:KEY";
  // hasSignature is true because a key without a signature is refused, as the Refuses table shows.
  auto a = Prepare(kSource, kResources, kCover, true, key);
  auto b = Prepare(kSource, reversed, kCover, true, key);
  ASSERT_TRUE(a.has_value()) << a.error().message();
  ASSERT_TRUE(b.has_value()) << b.error().message();
  EXPECT_EQ(a->bytes, b->bytes);
  EXPECT_EQ(a->manifest.public_key, key);
  // The prepared bytes validate on their own, and preparing them again
  // changes nothing.
  auto v = Validate(a->bytes, kResources, kCover, true);
  ASSERT_TRUE(v.has_value()) << v.error().message();
  // Feeding the prepared bytes back must reproduce them exactly, since their order, inventory and
  // key are already as Prepare writes them.
  auto again = Prepare(a->bytes, kResources, kCover, true, key);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->bytes, a->bytes);
}

TEST(Prepare, Refuses) {
  struct Case {
    std::string label;
    std::string source;
    std::vector<FileView> resources;
    bool hasSignature;
    std::string key;
    std::string message;
  };
  // Each case breaks one thing: "{" stops the reader at byte 1, and "[]" parses but is not an
  // object. signature.sig is a reserved resource name, and a key is given without a signature. The
  // name "A" breaks a rule, and dropping index.md leaves the entrypoint unlisted.
  const Case cases[] = {
      {"reader error", "{", kResources, false, "",
       "manifest: INVALID_MANIFEST: object member name expected at byte 1"},
      {"not an object", "[]", kResources, false, "",
       "manifest: INVALID_MANIFEST: top-level JSON value is not an object"},
      {"reserved resource",
       kSource,
       {{"index.md", kIndex}, {"signature.sig", "s"}},
       false,
       "",
       "manifest: INVALID_INVENTORY: reserved resource \"signature.sig\""},
      {"key without signature", kSource, kResources, false, "ed25519:KEY",
       "manifest: INVALID_MANIFEST: public_key and signature.sig must both be present or absent"},
      {"source breaks a rule", R"({"format":1,"protocol":"zul/1","name":"A"})", kResources, false, "",
       "manifest: INVALID_MANIFEST: invalid publication name"},
      {"entrypoint without resource",
       kSource,
       {{"img/a.png", kImage}},
       false,
       "",
       "manifest: INVALID_INVENTORY: entrypoint is not listed in files"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto p = Prepare(c.source, c.resources, kCover, c.hasSignature, c.key);
    // Only the message is compared, including its "manifest: CODE:" prefix, so both the code and
    // the wording must match.
    ASSERT_FALSE(p.has_value());
    EXPECT_EQ(p.error().message(), c.message);
  }
}

}  // namespace
}  // namespace zul::manifest
