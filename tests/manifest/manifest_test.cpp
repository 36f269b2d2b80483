/*
 * Runs Validate over the shared case tables and adds two direct checks. runCase builds each case's
 * manifest bytes, either from its raw text or from the base manifest edited by patch and remove,
 * and picks its resource files. It then expects either acceptance or a refusal whose code text and
 * full message match. The rule table holds one case per rule, in the order the rules are checked.
 * Further tests check the fields of an accepted record and that size and depth limits are reported
 * by the JSON reader.
 */
#include "manifest/manifest.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "manifest/document.h"
#include "manifest/error.h"
#include "platform/digest.h"
#include "support/code_text.h"
#include "manifest_cases.h"

namespace zul::manifest {
namespace {

using namespace cases;

void runCase(const Case& c) {
  SCOPED_TRACE(c.label);
  // A non-empty raw text replaces the edited base manifest entirely, and patch and remove are then
  // ignored.
  const std::string bytes = c.raw.empty() ? edited(c.patch, c.remove) : c.raw;
  // An absent resources list falls back to index.md and img/a.png. An explicitly empty list stays
  // empty.
  const Files& files = c.resources ? *c.resources : defaultFiles();
  const auto resources = views(files);
  auto r = Validate(bytes, resources, kCover, c.hasSignature);
  // An empty code marks a case that must be accepted. If it is refused anyway, its error message
  // is printed.
  if (c.code.empty()) {
    ASSERT_TRUE(r.has_value()) << r.error().message();
    return;
  }
  // On an unexpected acceptance the bytes are printed, to show which manifest got through.
  ASSERT_FALSE(r.has_value()) << bytes;
  EXPECT_EQ(testing_support::CodeText(r.error()), c.code);
  // The full message is the "manifest: " prefix, the code, then the case's message, e.g.
  // "manifest: INVALID_MANIFEST: invalid publication name".
  EXPECT_EQ(r.error().message(), "manifest: " + c.code + ": " + c.message);
}

TEST(Validate, RefusesEachRuleInOrder) {
  for (const Case& c : ruleCases()) runCase(c);
}

TEST(Validate, AcceptsValidManifests) {
  for (const Case& c : acceptedCases()) runCase(c);
}

TEST(Validate, FillsTheRecord) {
  // Sets version 3, a key, a previous-release hash of 64 '1' digits and an extra author member
  // over the base manifest. hasSignature is true below because a key needs a signature.
  const std::string bytes = edited(R"({"public_key":"ed25519:K","version":3,"previous_release":"sha256:)" +
                                       std::string(64, '1') + R"(","author":"me"})",
                                   {});
  const auto resources = views(defaultFiles());
  auto m = Validate(bytes, resources, kCover, true);
  ASSERT_TRUE(m.has_value()) << m.error().message();
  EXPECT_EQ(m->raw, bytes);
  EXPECT_EQ(m->format, 1);
  EXPECT_EQ(m->protocol, "zul/1");
  EXPECT_EQ(m->name, "demo");
  EXPECT_EQ(m->title, "Demo");
  EXPECT_EQ(m->profile, "text");
  EXPECT_EQ(m->type, "article");
  EXPECT_EQ(m->version, 3);
  EXPECT_EQ(m->entrypoint, "index.md");
  EXPECT_EQ(m->public_key, "ed25519:K");
  // A member with no record field of its own stays reachable through the parsed value.
  ASSERT_NE(m->value.find("author"), nullptr);
  EXPECT_EQ(m->value.find("author")->text(), "me");
}

TEST(Validate, LimitsComeFromTheReader) {
  // With no resources at all, the 16400-character description must still fail as LIMIT_EXCEEDED,
  // so the size limit fires while reading.
  const std::string big = "{\"description\":\"" + std::string(16400, 'x') + "\"}";
  auto r = Validate(big, {}, kCover, false);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(testing_support::CodeText(r.error()), "LIMIT_EXCEEDED");
  // Nests 31 arrays inside two objects. The reader refuses this with its own depth message under
  // INVALID_MANIFEST.
  const std::string deep = "{\"extensions\":{\"a.b\":" + std::string(31, '[') + std::string(31, ']') + "}}";
  r = Validate(deep, {}, kCover, false);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "manifest: INVALID_MANIFEST: JSON depth exceeds configured limit");
}

}  // namespace
}  // namespace zul::manifest
