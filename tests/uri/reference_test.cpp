/*
 * Checks ParseReference, which sorts a link text found in a current internal file into a zul
 * address, an external HTTPS link or an internal link. Each row of the table gives the current
 * file, the link text, and either the expected refusal detail or the expected kind and fields. The
 * loop runs every row through ParseReference and compares only the fields that belong to the
 * returned kind. Every refusal must carry the INVALID_URI prefix and must match InvalidURI() under
 * errors::Is.
 */
#include "uri/reference.h"

#include <gtest/gtest.h>

#include <string>

namespace zul::uri {
namespace {

// One table row; when error is set, kind, file and anchor are left empty and never read.
struct ReferenceCase {
  std::string current;
  std::string text;
  std::string error;  // detail of the refusal; empty: accepted
  // Expected kind, compared with kZul, kExternalHTTPS and kInternal to choose which fields the
  // loop checks.
  std::string kind;
  std::string file;    // internal destination, or the address's raw text
  std::string anchor;  // internal anchor
};

// Internal links resolve against the directory of current, so "b.md" from "docs/a.md" gives
// "docs/b.md", while a leading "/" resolves from the root and gives "b.md". A bare "#intro" keeps
// the current file and sets only the anchor.
TEST(ParseReference, Classes) {
  // Sixty-four 'b' characters, the digit count a sha256 address identifier must have.
  const std::string hash(64, 'b');
  // The manifest.json rows show that the page-path rule is applied to the resolved destination:
  // "/manifest.json" resolves to the root manifest and is refused, while "manifest.json" from
  // docs/a.md resolves to docs/manifest.json and is accepted.
  const ReferenceCase cases[] = {
      // Addresses pass through the address grammar.
      {"docs/a.md", "zul://site.test/news", "", "zul", "zul://site.test/news", ""},
      {"docs/a.md", "zul://sha256/" + hash + "#x", "", "zul", "zul://sha256/" + hash + "#x", ""},
      {"docs/a.md", "zul://site.test", "authority and identifier are required", "", "", ""},
      // External HTTPS links.
      {"docs/a.md", "https://example.test/a?b=c#d", "", "external-https", "", ""},
      {"docs/a.md", "https://example.test", "", "external-https", "", ""},
      {"docs/a.md", "https://example.test:8443/a%20b", "", "external-https", "", ""},
      {"docs/a.md", "https://[2001:db8::1]/x", "", "external-https", "", ""},
      {"docs/a.md", "https://user@example.test/", "invalid external HTTPS reference", "", "", ""},
      {"docs/a.md", "https://user:pw@example.test/", "invalid external HTTPS reference", "", "", ""},
      {"docs/a.md", "https://", "invalid external HTTPS reference", "", "", ""},
      {"docs/a.md", "https:///path", "invalid external HTTPS reference", "", "", ""},
      {"docs/a.md", "https://:443/", "invalid external HTTPS reference", "", "", ""},
      {"docs/a.md", "https://example.test:x/", "invalid external HTTPS reference", "", "", ""},
      {"docs/a.md", "https://exa mple.test/", "invalid external HTTPS reference", "", "", ""},
      {"docs/a.md", "https://example.test/a%zz", "invalid external HTTPS reference", "", "", ""},
      {"docs/a.md", "https://example.test/\n", "invalid external HTTPS reference", "", "", ""},
      {"docs/a.md", "https://[::1/", "invalid external HTTPS reference", "", "", ""},
      {"docs/a.md", "https://example.test#top", "invalid external HTTPS reference", "", "", ""},
      // Internal links resolve against the current file's directory.
      {"docs/a.md", "b.md", "", "internal", "docs/b.md", ""},
      {"docs/a.md", "sub/c.png", "", "internal", "docs/sub/c.png", ""},
      {"docs/a.md", "/b.md", "", "internal", "b.md", ""},
      {"docs/a.md", "#intro", "", "internal", "docs/a.md", "intro"},
      {"docs/a.md", "b.md#x_1", "", "internal", "docs/b.md", "x_1"},
      {"index.md", "b.md", "", "internal", "b.md", ""},
      // Refused internal links.
      {"docs/a.md", "../b.md", "empty or relative path segment", "", "", ""},
      {"docs/a.md", "./b.md", "empty or relative path segment", "", "", ""},
      {"docs/a.md", "sub/", "empty or relative path segment", "", "", ""},
      {"docs/a.md", "/", "empty or relative path segment", "", "", ""},
      {"docs/a.md", "b.md?x", "invalid internal reference", "", "", ""},
      {"docs/a.md", "mailto:x", "invalid internal reference", "", "", ""},
      {"docs/a.md", "http://example.test/", "invalid internal reference", "", "", ""},
      {"docs/a.md", "HTTPS://example.test/", "invalid internal reference", "", "", ""},
      {"docs/a.md", "//example.test/b.md", "invalid internal reference", "", "", ""},
      {"docs/a.md", "a%2fb", "invalid internal reference", "", "", ""},
      {"docs/a.md", "a\\b", "invalid internal reference", "", "", ""},
      {"docs/a.md", "", "invalid internal reference", "", "", ""},
      {"docs/a.md", "#", "invalid internal fragment", "", "", ""},
      {"docs/a.md", "b.md#Top", "invalid internal fragment", "", "", ""},
      {"docs/a.md", "b.md#a#b", "invalid internal fragment", "", "", ""},
      {"docs/a.md", "/manifest.json", "internal destination is not a page path", "", "", ""},
      {"manifest.json", "#top", "internal destination is not a page path", "", "", ""},
      {"index.md", "signature.sig", "internal destination is not a page path", "", "", ""},
      {"docs/a.md", "manifest.json", "", "internal", "docs/manifest.json", ""},
      {"docs/a.md", "B.md", "internal destination is not a page path", "", "", ""},
      {"docs/a.md", "/a/b/c/d/e/f/g/h/i.md", "internal destination is not a page path", "", "", ""},
      {"../a.md", "b.md", "invalid current internal file", "", "", ""},
      {"", "#top", "invalid current internal file", "", "", ""},
  };
  for (const ReferenceCase& c : cases) {
    // The rows have no names, so each failure is tagged with the row's current file and link text.
    SCOPED_TRACE(c.current + " " + c.text);
    auto got = ParseReference(c.current, c.text);
    if (!c.error.empty()) {
      ASSERT_FALSE(got.has_value());
      // The message is the code prefix followed by the detail, so a row's error string must match
      // the detail exactly.
      EXPECT_EQ(got.error().message(), "INVALID_URI: " + c.error);
      // errors::Is compares the error with the InvalidURI() sentinel without looking at the
      // message text.
      EXPECT_TRUE(errors::Is(got.error(), InvalidURI()));
      continue;
    }
    // On an unexpected refusal, the refusal message is streamed into the failure output.
    ASSERT_TRUE(got.has_value()) << got.error().message();
    EXPECT_EQ(got->kind, c.kind);
    // Only zul rows carry a parsed URI, and its raw text must equal the link text, which these
    // rows store in the file column.
    if (c.kind == kZul) {
      ASSERT_TRUE(got->uri.has_value());
      EXPECT_EQ(got->uri->raw, c.file);
    } else {
      // Every other kind must leave uri empty.
      EXPECT_FALSE(got->uri.has_value());
    }
    // External links keep the link text unchanged in external, so their file column is left empty.
    if (c.kind == kExternalHTTPS) {
      EXPECT_EQ(got->external, c.text);
    }
    // Internal rows compare the resolved path and the anchor, which stays empty when the link has
    // no fragment.
    if (c.kind == kInternal) {
      EXPECT_EQ(got->file, c.file);
      EXPECT_EQ(got->anchor, c.anchor);
    }
  }
}

}  // namespace
}  // namespace zul::uri
