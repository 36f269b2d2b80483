/*
 * Exercises evaluation::Pack and evaluation::Unpack end to end on the shared fixtures. Packed
 * cartridges are read back through ParsePNG and ParseZIP to check entry order and byte-for-byte
 * reproducibility. Failing inputs are checked for the error code and message prefix of the step
 * that rejects them. Unpack is checked against what it leaves on disk. entryNames and tree reduce
 * a cartridge or a directory to one vector of names, so each expectation is a single comparison.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cartridge/png.h"
#include "cartridge/zip.h"
#include "fixtures.h"
#include "evaluation/cartridge.h"
#include "evaluation/evaluate.h"
#include "evaluation/validation_error.h"

namespace zul {
namespace {

using namespace fixtures;
namespace fs = std::filesystem;

// Names come back in ZIP order. A parse failure yields a one-element vector holding the error
// message, so a broken cartridge shows up in the EXPECT_EQ diff rather than stopping the test.
std::vector<std::string> entryNames(const std::string& data) {
  auto png = cartridge::ParsePNG(data);
  if (!png) return {png.error().message()};
  auto entries = cartridge::ParseZIP(png->zip);
  if (!entries) return {entries.error().message()};
  std::vector<std::string> out;
  for (const cartridge::File& f : *entries) out.push_back(f.name);
  return out;
}

// Every file below dir as "path" (directories end in "/"), sorted.
std::vector<std::string> tree(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    // Paths are relative to dir, and a nested resource adds one entry per directory level, e.g.
    // "docs/" and "docs/guide/" before "docs/guide/intro.md".
    out.push_back(fs::relative(e.path(), dir).string() + (e.is_directory() ? "/" : ""));
  }
  // Sorted because recursive_directory_iterator gives no defined order.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Pack, StoresResourcesSortedBetweenManifestAndSignature) {
  // Resources() lists index.md, docs/guide/intro.md, b.txt and a.txt in that order. The packed
  // order is manifest.json first, then the resource names in byte order.
  const std::vector<std::string> sorted = {"manifest.json", "a.txt", "b.txt", "docs/guide/intro.md", "index.md"};
  EXPECT_EQ(entryNames(Packed()), sorted);
  std::vector<std::string> signed_ = sorted;
  // signature.sig is appended after the resources only when a private key is given.
  signed_.push_back("signature.sig");
  EXPECT_EQ(entryNames(Signed()), signed_);
}

TEST(Pack, IsReproducible) {
  std::vector<evaluation::Resource> reversed = Resources();
  std::reverse(reversed.begin(), reversed.end());
  for (const int method : {evaluation::kStore, evaluation::kDeflate}) {
    for (const bool sign : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "method " << method << (sign ? " signed" : " unsigned"));
      const std::optional<std::string> key = sign ? std::optional(Key().private_key) : std::nullopt;
      const std::string first = Packed(key, method);
      // Packed returns "" on failure, and two empty strings would compare equal, so an empty first
      // result stops the case.
      ASSERT_FALSE(first.empty());
      EXPECT_EQ(Packed(key, method), first);
      // The order in which resources are given does not matter either.
      EXPECT_EQ(Packed(key, method, reversed), first);
      // The same packs validate as kStateVerified when signed and kStateUnsigned otherwise.
      EXPECT_EQ(evaluation::Validate(first).state, sign ? evaluation::kStateVerified : evaluation::kStateUnsigned);
    }
  }
  // The two methods must give different bytes, which shows the method argument reaches the ZIP
  // writer.
  EXPECT_NE(Packed(std::nullopt, evaluation::kStore), Packed(std::nullopt, evaluation::kDeflate));
}

TEST(Pack, ReportsTheFirstFailingStepsOwnError) {
  struct Case {
    std::string label;
    std::string cover;
    std::string manifest;
    std::vector<evaluation::Resource> resources;
    std::optional<std::string> key;
    std::string code;
    // An empty prefix matches every message, since rfind("", 0) is 0.
    std::string prefix = "";
  };
  // A private key whose public half belongs to another seed signs with one
  // key and names the other: only the check of the finished cartridge sees it.
  const std::string mismatched = Key().private_key.substr(0, 32) + OtherKey().private_key.substr(32);
  // Each case fails at a different step and expects that step's own code. Only the last case also
  // pins the message prefix, in which producer validation wraps the identity error.
  const Case cases[] = {
      {"cover not a PNG", "not a png", kTemplate, Resources(), std::nullopt, "NOT_PNG"},
      {"cover already a cartridge", Packed(), kTemplate, Resources(), std::nullopt, "INVALID_CHUNK"},
      {"short private key", Cover(), kTemplate, Resources(), std::string(32, 'k'), "INVALID_PRIVATE_KEY"},
      {"template not JSON", Cover(), "{", Resources(), std::nullopt, "INVALID_MANIFEST"},
      {"entrypoint missing", Cover(), kTemplate, {{"other.md", "x"}}, std::nullopt, "INVALID_INVENTORY"},
      {"reserved resource name", Cover(), kTemplate, {{"index.md", "x"}, {"signature.sig", "x"}}, std::nullopt,
       "INVALID_INVENTORY"},
      {"resource path refused", Cover(), kTemplate, {{"index.md", "x"}, {"../up.md", "x"}}, std::nullopt,
       "INVALID_INVENTORY"},
      {"key halves disagree", Cover(), kTemplate, Resources(), mismatched, "SIGNATURE_MISMATCH",
       "producer validation: SIGNATURE_MISMATCH: identity: SIGNATURE_MISMATCH: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto out = evaluation::Pack(c.cover, c.manifest, c.resources, c.key, evaluation::kDeflate);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(evaluation::errorCode(out.error()), c.code) << out.error().message();
    // rfind(prefix, 0) == 0 holds exactly when the message starts with prefix.
    EXPECT_EQ(out.error().message().rfind(c.prefix, 0), 0u) << out.error().message();
  }
}

TEST(Unpack, WritesManifestResourcesAndSignature) {
  for (const bool sign : {false, true}) {
    SCOPED_TRACE(sign ? "signed" : "unsigned");
    const std::string data = sign ? Signed() : Packed();
    TempDir dir;
    const std::string out = dir / "out";
    ASSERT_TRUE(evaluation::Unpack(data, out).has_value());
    // Unpack writes manifest.json, each resource at its path with every directory it needs, and
    // signature.sig only for a signed cartridge.
    std::vector<std::string> want = {"a.txt",      "b.txt",          "docs/",   "docs/guide/",
                                     "docs/guide/intro.md", "index.md", "manifest.json"};
    if (sign) want.push_back("signature.sig");
    EXPECT_EQ(tree(out), want);
    auto c = evaluation::Parse(data);
    ASSERT_TRUE(c.has_value());
    // The written manifest is the exact raw text that Parse reads from the cartridge.
    EXPECT_EQ(ReadText(out + "/manifest.json"), c->manifest.raw);
    EXPECT_EQ(ReadText(out + "/docs/guide/intro.md"), "# Intro\n");
    EXPECT_EQ(ReadText(out + "/b.txt"), "bee");
    if (sign) {
      EXPECT_EQ(ReadText(out + "/signature.sig").size(), 64u);
    }
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    // Only the permission bits are compared: the output directory must be mode 0700.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
}

TEST(Unpack, IntoAnExistingDirectoryFailsAndLeavesItUntouched) {
  TempDir dir;
  const std::string out = dir / "out";
  fs::create_directory(out);
  { std::ofstream(out + "/keep.txt") << "keep"; }
  // Unpack refuses a directory that already exists. The error starts with "create output
  // directory: ", and keep.txt stays the only entry, unchanged.
  auto st = evaluation::Unpack(Packed(), out);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message().rfind("create output directory: ", 0), 0u) << st.error().message();
  EXPECT_EQ(tree(out), std::vector<std::string>{"keep.txt"});
  EXPECT_EQ(ReadText(out + "/keep.txt"), "keep");
}

TEST(Unpack, FailureLeavesNoDirectory) {
  TempDir dir;
  struct Case {
    std::string label;
    std::string data;
    std::string target;
    std::string message;  // prefix
  };
  // The cases fail at different points: a cartridge whose manifest.json was removed by Rebuilt, a
  // PNG with no payload, a target whose parent does not exist, and an empty path.
  const Case cases[] = {
      {"invalid cartridge", Rebuilt(Packed(), [](auto& e) { Remove(e, "manifest.json"); }), dir / "out",
       "INVALID_MANIFEST: manifest.json is absent"},
      {"ordinary PNG", Cover(), dir / "out", "NOT_ZUL: "},
      {"missing parent", Packed(), dir / "missing/out", "create output directory: "},
      {"empty path", Packed(), "", "an explicit new output directory is required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto st = evaluation::Unpack(c.data, c.target);
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().message().rfind(c.message, 0), 0u) << st.error().message();
    // After every failure dir must still be empty, so no partial "out" or "missing" directory is
    // left. Because the cases share dir / "out", this also means each case starts from nothing.
    EXPECT_TRUE(tree(dir.path()).empty());
  }
}

}  // namespace
}  // namespace zul
