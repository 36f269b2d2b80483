#include "uri/uri.h"

#include <gtest/gtest.h>

#include <string>

#include "identity/key_id.h"

namespace zul::uri {
namespace {

// The 52 Base32 characters of a real key.
std::string keyText() {
  // The seed is fixed, so the key, and every key row built from it, is the same on each run.
  auto pair = identity::KeyFromSeed(std::string(32, '\x07'));
  EXPECT_TRUE(pair.has_value());
  return pair->key_id.substr(identity::kKeyIdPrefix.size());
}

// Sixty-four lowercase hexadecimal digits, the exact length the sha256 rows require.
const std::string kHash(64, 'a');

// The accepted rows fill want in the order raw, kind, identity, name, version, file, anchor. raw
// stays empty there because the test compares the parsed raw with the input text instead.
struct ParseCase {
  std::string text;
  std::string error;  // detail of the refusal; empty: accepted
  URI want;           // fields compared when accepted (raw is the text)
};

// Built at run time rather than as a constant, because the key rows need keyText().
std::vector<ParseCase> parseCases() {
  const std::string key = keyText();
  return {
      // Accepted: each kind, with and without file, version and anchor.
      {"zul://sha256/" + kHash, "", {"", "sha256", kHash, "", 0, "", ""}},
      {"zul://sha256/" + kHash + "/docs/a.md#top", "", {"", "sha256", kHash, "", 0, "docs/a.md", "top"}},
      {"zul://key/" + key + "/news/index.md", "", {"", "key", key, "news", 0, "index.md", ""}},
      {"zul://key/" + key + "/news?v=3", "", {"", "key", key, "news", 3, "", ""}},
      {"zul://site.test/news", "", {"", "domain", "site.test", "news", 0, "", ""}},
      {"zul://site.test/news#top", "", {"", "domain", "site.test", "news", 0, "", "top"}},
      {"zul://site.test/news#2-b_c", "", {"", "domain", "site.test", "news", 0, "", "2-b_c"}},
      {"zul://a-b.c9.site.test/n-1/x/y.md?v=9007199254740991#z",
       "",
       {"", "domain", "a-b.c9.site.test", "n-1", 9007199254740991, "x/y.md", "z"}},
      // Length and scheme.
      {"", "absolute zul:// URI of at most 512 ASCII bytes required", {}},
      {"zul:/", "absolute zul:// URI of at most 512 ASCII bytes required", {}},
      {"ZUL://site.test/news", "absolute zul:// URI of at most 512 ASCII bytes required", {}},
      {"https://site.test/news", "absolute zul:// URI of at most 512 ASCII bytes required", {}},
      {"zul://site.test/" + std::string(497, 'a'),
       "absolute zul:// URI of at most 512 ASCII bytes required",
       {}},
      // Forbidden bytes, by their offset in the whole text.
      {"zul://site.test/a b", "forbidden byte at position 17", {}},
      {"zul://site.test/a%20b", "forbidden byte at position 17", {}},
      {"zul://site.test/a\\b", "forbidden byte at position 17", {}},
      {"zul://site.test/\x7f", "forbidden byte at position 16", {}},
      {"zul://site.test/caf\xc3\xa9", "forbidden byte at position 19", {}},
      {std::string("zul://\0", 7), "forbidden byte at position 6", {}},
      // Fragment.
      {"zul://site.test/news#a#b", "multiple fragment separators", {}},
      {"zul://site.test/news#Top", "invalid or empty fragment", {}},
      {"zul://site.test/news#", "invalid or empty fragment", {}},
      {"zul://site.test/news#_a", "invalid or empty fragment", {}},
      {"zul://site.test/news#" + std::string(65, 'a'), "invalid or empty fragment", {}},
      {"zul://site.test/news#top?v=1", "invalid or empty fragment", {}},
      // Query.
      {"zul://site.test/news?v=1?v=2", "multiple query separators", {}},
      {"zul://site.test/news?v=1&x=2", "only one v query parameter is allowed", {}},
      {"zul://site.test/news?w=1", "only one v query parameter is allowed", {}},
      {"zul://site.test/news?", "only one v query parameter is allowed", {}},
      {"zul://site.test/news?v=0", "invalid version selector", {}},
      {"zul://site.test/news?v=01", "invalid version selector", {}},
      {"zul://site.test/news?v=", "invalid version selector", {}},
      {"zul://site.test/news?v=1a", "invalid version selector", {}},
      {"zul://site.test/news?v=-1", "invalid version selector", {}},
      {"zul://site.test/news?v=9007199254740992", "version outside the safe integer range", {}},
      {"zul://site.test/news?v=99999999999999999999999", "version outside the safe integer range", {}},
      // Segments.
      {"zul://", "empty authority or path segment", {}},
      {"zul://site.test/", "empty authority or path segment", {}},
      {"zul://site.test//x", "empty authority or path segment", {}},
      {"zul:///news", "empty authority or path segment", {}},
      {"zul://site.test", "authority and identifier are required", {}},
      {"zul://site.test?v=1", "authority and identifier are required", {}},
      // Key addresses.
      {"zul://key/" + key, "key URI requires a public key and publication name", {}},
      {"zul://key/" + key.substr(1) + "/news", "invalid Ed25519 public key", {}},
      {"zul://key/ed25519:" + key + "/news", "invalid Ed25519 public key", {}},
      {"zul://key/" + std::string(52, 'A') + "/news", "invalid Ed25519 public key", {}},
      {"zul://key/" + key + "/News", "invalid publication name", {}},
      // Hash addresses.
      {"zul://sha256/" + kHash + "?v=1", "hash URI does not accept a version query", {}},
      {"zul://sha256/" + kHash.substr(1), "H_png must contain exactly 64 lowercase hexadecimal digits", {}},
      {"zul://sha256/" + std::string(64, 'A'),
       "H_png must contain exactly 64 lowercase hexadecimal digits",
       {}},
      {"zul://sha256/" + std::string(63, 'a') + "g",
       "H_png must contain exactly 64 lowercase hexadecimal digits",
       {}},
      // Domains.
      {"zul://Site.test/news", "domain must be lowercase ASCII without IP, port, or userinfo", {}},
      {"zul://site.test:443/news", "domain must be lowercase ASCII without IP, port, or userinfo", {}},
      {"zul://user@site.test/news", "domain must be lowercase ASCII without IP, port, or userinfo", {}},
      {"zul://1.2.3.4/news", "final DNS label must contain a letter", {}},
      {"zul://localhost/news", "domain must contain at least two labels", {}},
      {"zul://ab/news", "invalid canonical DNS name", {}},
      {"zul://a.b/news", "", {"", "domain", "a.b", "news", 0, "", ""}},
      {"zul://site.test./news", "invalid canonical DNS name", {}},
      {"zul://-site.test/news", "invalid DNS label", {}},
      {"zul://site..test/news", "invalid DNS label", {}},
      // Names and files.
      {"zul://site.test/-news", "invalid publication name", {}},
      {"zul://site.test/a--b", "invalid publication name", {}},
      {"zul://site.test/" + std::string(65, 'n'), "invalid publication name", {}},
      {"zul://site.test/news/manifest.json", "invalid internal file path", {}},
      {"zul://site.test/news/signature.sig", "invalid internal file path", {}},
      {"zul://site.test/news/Index.md", "invalid internal file path", {}},
      {"zul://site.test/news/./a.md", "invalid internal file path", {}},
      {"zul://site.test/news/a/b/c/d/e/f/g/h/i", "invalid internal file path", {}},
  };
}

// Refused rows first require a platform::Coded error, so the detail can be compared on its own,
// apart from the INVALID_URI prefix.
TEST(Parse, Grammar) {
  for (const ParseCase& c : parseCases()) {
    SCOPED_TRACE(c.text);
    auto got = Parse(c.text);
    if (!c.error.empty()) {
      ASSERT_FALSE(got.has_value());
      // errors::As gives null when the error is not a platform::Coded, and the next assertion
      // turns that into a failure that shows the message.
      const auto* e = errors::As<platform::Coded>(got.error());
      ASSERT_NE(e, nullptr) << got.error().message();
      EXPECT_EQ(e->detail(), c.error);
      EXPECT_EQ(got.error().message(), "INVALID_URI: " + c.error);
      EXPECT_TRUE(errors::Is(got.error(), InvalidURI()));
      continue;
    }
    ASSERT_TRUE(got.has_value()) << got.error().message();
    EXPECT_EQ(got->raw, c.text);
    // String must reproduce the input exactly, so every accepted row is written in canonical form.
    EXPECT_EQ(String(*got), c.text);
    EXPECT_EQ(got->kind, c.want.kind);
    EXPECT_EQ(got->identity, c.want.identity);
    EXPECT_EQ(got->name, c.want.name);
    EXPECT_EQ(got->version, c.want.version);
    EXPECT_EQ(got->file, c.want.file);
    EXPECT_EQ(got->anchor, c.want.anchor);
  }
}

TEST(Parse, LongestAddressIsAccepted) {
  // 512 bytes: the scheme, the domain, "/" and a name, then file segments.
  std::string text = "zul://site.test/news";
  while (text.size() + 61 <= 512) text += "/" + std::string(60, 'f');
  text += "/" + std::string(512 - text.size() - 1, 'g');
  ASSERT_EQ(text.size(), 512u);
  // The file is too long to be a resource path, so the length check passed.
  auto got = Parse(text);
  // The refusal names the file path, not the length rule, which shows that a text of exactly 512
  // bytes gets past the length check.
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(), "INVALID_URI: invalid internal file path");
}

// String takes a pointer and turns null into the empty string.
TEST(String, AbsentAddressIsEmpty) { EXPECT_EQ(String(static_cast<const URI*>(nullptr)), ""); }

// The rows limit a name to 1 to 64 bytes of lowercase letters, digits and single inner hyphens;
// leading, trailing or doubled hyphens, capitals and underscores are refused.
TEST(ValidateName, Rules) {
  const std::pair<std::string, bool> cases[] = {
      {"a", true},
      {"news-2", true},
      {std::string(64, 'a'), true},
      {"", false},
      {"-a", false},
      {"a-", false},
      {"a--b", false},
      {"A", false},
      {"a_b", false},
      {std::string(65, 'a'), false},
  };
  // ValidateName returns a plain bool, while ValidateDomain returns a value or an error.
  for (const auto& [name, ok] : cases) EXPECT_EQ(ValidateName(name), ok) << name;
}

// A label may hold at most 63 bytes and the whole name at most 253.
TEST(ValidateDomain, LongestLabelAndName) {
  EXPECT_TRUE(ValidateDomain(std::string(63, 'a') + ".test").has_value());
  EXPECT_EQ(ValidateDomain(std::string(64, 'a') + ".test").error().message(),
            "INVALID_URI: invalid DNS label");
  // Three 63-byte labels, three dots and a 61-byte label: 189 + 3 + 61 = 253 bytes, the longest
  // name accepted.
  std::string longest = std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
                        std::string(61, 'd');
  ASSERT_EQ(longest.size(), 253u);
  EXPECT_TRUE(ValidateDomain(longest).has_value());
  // One extra byte makes 254 and triggers the name-length error, even though the last label, now
  // 62 bytes, is still within 63.
  EXPECT_EQ(ValidateDomain(longest + "e").error().message(), "INVALID_URI: invalid canonical DNS name");
}

}  // namespace
}  // namespace zul::uri
