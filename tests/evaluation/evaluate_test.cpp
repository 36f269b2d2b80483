/*
 * These tests check how evaluation judges cartridge bytes. Fixture cartridges from Packed and
 * Signed are reshaped by Rebuilt, which edits their ZIP entries, and each result is checked
 * against Verify, Validate or ValidateContext. Every report lists its checks in order: structure,
 * zip, manifest, integrity, signature and, for signed input, trust. checksOf flattens that list
 * into one string so that a whole sequence is compared at once, including which check stopped it.
 * errorCode, which maps nested errors to a single code, Parse and ReadFile are tested on their
 * own.
 */
#include "evaluation/evaluate.h"

#include <gtest/gtest.h>

#include <stop_token>
#include <string>
#include <vector>

#include "cartridge/error.h"
#include "cartridge/png.h"
#include "fixtures.h"
#include "identity/error.h"
#include "manifest/error.h"
#include "platform/context.h"
#include "evaluation/cartridge.h"
#include "evaluation/validation_error.h"

namespace zul {
namespace {

using namespace fixtures;

// The checks as "name:status[:code]" joined by spaces.
std::string checksOf(const evaluation::Report& r) {
  // A report with a passed structure check and a failed ZIP check becomes "structure:passed
  // zip:failed:INVALID_ZIP"; a check with an empty code adds no third part.
  std::string out;
  for (const evaluation::Check& c : r.checks) {
    if (!out.empty()) out += ' ';
    out += c.name + ":" + c.status;
    if (!c.code.empty()) out += ":" + c.code;
  }
  return out;
}

// Only the first occurrence is replaced. A failed ASSERT here returns from this helper alone,
// leaving the text unchanged while the test records the failure.
void replaceIn(std::string& text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
}

// Every case that gets as far as the signature check shares this prefix.
const std::string kUpToIntegrity = "structure:passed zip:passed manifest:passed integrity:passed";

TEST(Evaluate, RefusesWithStateCodeDetailAndTheFailedCheck) {
  const std::string unsigned_ = Packed();
  const std::string signed_ = Signed();
  // Packing with the other key gives a well-formed signature that belongs to a different signer;
  // it is then planted into cartridges that should not carry it.
  const std::string otherSigned = Packed(OtherKey().private_key);
  std::string otherSignature;
  Rebuilt(otherSigned, [&](auto& e) { otherSignature = Entry(e, "signature.sig").data; });

  struct Case {
    std::string label;
    std::string data;
    std::string state;
    std::string error;
    std::string detail;  // checked when not empty
    std::string checks;
  };
  // A failed check is the last one listed, so each case pins where evaluation stopped as well as
  // the state and code.
  const Case cases[] = {
      {"not a PNG", "hello", evaluation::kStateInvalid, "NOT_PNG", "", "structure:failed:NOT_PNG"},
      {"ordinary PNG", Cover(), evaluation::kStateNotZul, "NOT_ZUL", "ordinary PNG without an zuLT chunk",
       "structure:failed:NOT_ZUL"},
      {"payload not a ZIP", cartridge::BuildPNG(Cover(), "not a zip").value_or(""), evaluation::kStateInvalid, "INVALID_ZIP",
       "", "structure:passed zip:failed:INVALID_ZIP"},
      {"no manifest.json", Rebuilt(unsigned_, [](auto& e) { Remove(e, "manifest.json"); }), evaluation::kStateInvalid,
       "INVALID_MANIFEST", "manifest.json is absent",
       "structure:passed zip:passed manifest:failed:INVALID_MANIFEST"},
      // A signed cartridge without its signature is never UNSIGNED.
      {"signature removed", Rebuilt(signed_, [](auto& e) { Remove(e, "signature.sig"); }), evaluation::kStateInvalid,
       "INVALID_MANIFEST", "manifest: INVALID_MANIFEST: public_key and signature.sig must both be present or absent",
       "structure:passed zip:passed manifest:failed:INVALID_MANIFEST"},
      {"signature added", Rebuilt(unsigned_, [&](auto& e) { e.push_back({"signature.sig", otherSignature}); }),
       evaluation::kStateInvalid, "INVALID_MANIFEST", "", "structure:passed zip:passed manifest:failed:INVALID_MANIFEST"},
      {"resource altered", Rebuilt(signed_, [](auto& e) { Entry(e, "a.txt").data = "changed"; }), evaluation::kStateInvalid,
       "INTEGRITY_MISMATCH", "manifest: INTEGRITY_MISMATCH: hash mismatch for \"a.txt\"",
       "structure:passed zip:passed manifest:failed:INTEGRITY_MISMATCH"},
      {"resource added", Rebuilt(unsigned_, [](auto& e) { e.push_back({"extra.md", "x"}); }), evaluation::kStateInvalid,
       "INVALID_INVENTORY", "", "structure:passed zip:passed manifest:failed:INVALID_INVENTORY"},
      {"unsupported profile",
       Rebuilt(unsigned_, [](auto& e) { replaceIn(Entry(e, "manifest.json").data, R"("text")", R"("video")"); }),
       evaluation::kStateUnsupported, "UNSUPPORTED_PROFILE", "",
       "structure:passed zip:passed manifest:failed:UNSUPPORTED_PROFILE"},
      {"signature by another key",
       Rebuilt(signed_, [&](auto& e) { Entry(e, "signature.sig").data = otherSignature; }), evaluation::kStateInvalid,
       "SIGNATURE_MISMATCH", "", kUpToIntegrity + " signature:failed:SIGNATURE_MISMATCH"},
      {"signature truncated", Rebuilt(signed_, [](auto& e) { Entry(e, "signature.sig").data.resize(63); }),
       evaluation::kStateInvalid, "INVALID_SIGNATURE_ENCODING", "",
       kUpToIntegrity + " signature:failed:INVALID_SIGNATURE_ENCODING"},
      {"manifest signed but changed",
       Rebuilt(signed_, [](auto& e) { replaceIn(Entry(e, "manifest.json").data, R"("Demo")", R"("Demo!")"); }),
       evaluation::kStateInvalid, "SIGNATURE_MISMATCH", "", kUpToIntegrity + " signature:failed:SIGNATURE_MISMATCH"},
      {"malformed manifest key",
       Rebuilt(signed_,
               [](auto& e) { replaceIn(Entry(e, "manifest.json").data, Key().key_id, "ed25519:AAAA"); }),
       evaluation::kStateInvalid, "INVALID_PUBLIC_KEY", "", kUpToIntegrity + " signature:failed:INVALID_PUBLIC_KEY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The signer's own key is trusted, so none of these refusals comes from trust.
    const evaluation::Report r = evaluation::Verify(c.data, {Key().key_id});
    EXPECT_EQ(r.state, c.state);
    EXPECT_FALSE(r.valid);
    EXPECT_EQ(r.error, c.error);
    if (!c.detail.empty()) {
      EXPECT_EQ(r.detail, c.detail);
    }
    // Detail is filled on every refusal, including cases whose exact text the table does not
    // check.
    EXPECT_FALSE(r.detail.empty());
    EXPECT_EQ(checksOf(r), c.checks);
    // The manifest summary appears only once the manifest passed.
    EXPECT_EQ(r.manifest.has_value(), c.checks.find("integrity:passed") != std::string::npos);
    // Hashes exist only once structure passed, and the file count is non-zero only once the ZIP
    // parsed.
    EXPECT_EQ(r.h_png.empty(), c.checks.find("structure:passed") == std::string::npos);
    EXPECT_EQ(r.files == 0, c.checks.find("zip:passed") == std::string::npos);
  }
}

// Trust keys are taken in order: a match makes the state TRUSTED and stops the scan. A first key
// that cannot be used fails only the trust check, so the report stays valid and VERIFIED. Unsigned
// input ignores keys, even malformed ones.
TEST(Evaluate, ValidCartridgesAndTrust) {
  const std::string unsigned_ = Packed();
  const std::string signed_ = Signed();
  const std::string own = Key().key_id;
  const std::string other = OtherKey().key_id;
  const std::string malformed = "ed25519:AAAA";

  struct Case {
    std::string label;
    std::string data;
    std::vector<std::string> trusted;
    std::string state;
    std::string error;
    std::string checks;
  };
  const Case cases[] = {
      {"unsigned", unsigned_, {}, evaluation::kStateUnsigned, "", kUpToIntegrity + " signature:not_applicable"},
      {"unsigned, keys ignored", unsigned_, {malformed}, evaluation::kStateUnsigned, "",
       kUpToIntegrity + " signature:not_applicable"},
      {"signed, no keys", signed_, {}, evaluation::kStateVerified, "", kUpToIntegrity + " signature:passed"},
      {"signed, own key trusted", signed_, {other, own}, evaluation::kStateTrusted, "", kUpToIntegrity + " signature:passed"},
      {"signed, key not trusted", signed_, {other}, evaluation::kStateVerified, "", kUpToIntegrity + " signature:passed"},
      {"signed, match before a malformed key", signed_, {own, malformed}, evaluation::kStateTrusted, "",
       kUpToIntegrity + " signature:passed"},
      {"signed, malformed first key", signed_, {malformed, own}, evaluation::kStateVerified, "INVALID_PUBLIC_KEY",
       kUpToIntegrity + " signature:passed trust:failed:INVALID_PUBLIC_KEY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const evaluation::Report r = evaluation::Verify(c.data, c.trusted);
    EXPECT_EQ(r.state, c.state);
    EXPECT_TRUE(r.valid);
    EXPECT_EQ(r.error, c.error);
    // Detail is present exactly when an error code is.
    EXPECT_EQ(r.detail.empty(), c.error.empty());
    EXPECT_EQ(checksOf(r), c.checks);
  }
}

TEST(Evaluate, FillsHashesSizesAndTheManifestSummary) {
  const std::string data = Signed();
  // Validate takes no trust list, so a signed cartridge here is judged by its signature alone.
  const evaluation::Report r = evaluation::Validate(data);
  auto png = cartridge::ParsePNG(data);
  ASSERT_TRUE(png.has_value());
  EXPECT_EQ(r.h_png, evaluation::hashBytes(data));
  EXPECT_EQ(r.h_zip, evaluation::hashBytes(png->zip));
  EXPECT_EQ(r.h_cover, evaluation::hashBytes(Cover()));
  // The width and height come from the fixture cover, which is 8 by 8.
  EXPECT_EQ(r.width, 8);
  EXPECT_EQ(r.height, 8);
  EXPECT_EQ(r.files, 6);  // manifest, four resources, signature
  ASSERT_TRUE(r.manifest.has_value());
  EXPECT_EQ(r.manifest->name, "demo");
  EXPECT_EQ(r.manifest->title, "Demo");
  EXPECT_EQ(r.manifest->profile, "text");
  EXPECT_EQ(r.manifest->type, "article");
  EXPECT_EQ(r.manifest->version, 1);
  EXPECT_EQ(r.manifest->entrypoint, "index.md");
  EXPECT_EQ(r.manifest->public_key, Key().key_id);
  // An unsigned cartridge still gets a manifest summary, with an empty public key.
  EXPECT_EQ(evaluation::Validate(Packed()).manifest->public_key, "");
}

// A context that is already stopped or past its deadline fails at the first check with IO_ERROR,
// before any hash is taken; the last line shows the same bytes passing with a default context.
TEST(Evaluate, EndedContextFailsStructureWithIOError) {
  const std::string data = Packed();
  std::stop_source stop;
  stop.request_stop();
  struct Case {
    std::string label;
    platform::Context ctx;
    std::string detail;
  };
  const Case cases[] = {
      {"cancelled", platform::Context(std::nullopt, stop.get_token()), "context canceled"},
      {"deadline passed", platform::Context(platform::Context::Clock::now() - std::chrono::seconds(1), {}),
       "context deadline exceeded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const evaluation::Report r = evaluation::ValidateContext(c.ctx, data);
    EXPECT_EQ(r.state, evaluation::kStateInvalid);
    EXPECT_FALSE(r.valid);
    EXPECT_EQ(r.error, "IO_ERROR");
    EXPECT_EQ(r.detail, c.detail);
    EXPECT_EQ(checksOf(r), "structure:failed:IO_ERROR");
    EXPECT_TRUE(r.h_png.empty());
  }
  EXPECT_EQ(evaluation::ValidateContext(platform::Context(), data).state, evaluation::kStateUnsigned);
}

// The cases fix the order in which error kinds win. A validation error wins wherever it is nested,
// and an ordinary PNG becomes NOT_ZUL even under a cartridge error. A cartridge code beats a
// manifest code beneath it, a manifest code beats an identity code, and anything else is IO_ERROR.
TEST(ErrorCode, FirstRuleThatAppliesWins) {
  const Error validation = errors::Make<evaluation::ValidationError>("INVALID_MANIFEST", "manifest.json is absent");
  const Error cart = cartridge::Failure(cartridge::kInvalidZIP, cartridge::kOpZIP, "bad");
  const Error man = manifest::Failure(manifest::kUnsupportedProfile, "profile");
  const Error ident = identity::Failure(identity::kSignatureMismatch, "mismatch");
  struct Case {
    std::string label;
    Error err;
    std::string code;
  };
  const Case cases[] = {
      {"validation error, wrapped", errors::Wrap(validation, "read: "), "INVALID_MANIFEST"},
      {"validation error under an identity error",
       errors::Make<identity::Error>("INVALID_PUBLIC_KEY", errors::Wrap(validation, "x: ")), "INVALID_MANIFEST"},
      {"ordinary PNG, wrapped", errors::Wrap(cartridge::ErrOrdinaryPNG(), "open: "), "NOT_ZUL"},
      {"ordinary PNG under a cartridge error",
       errors::Make<cartridge::Error>("INVALID_PNG", "png", cartridge::ErrOrdinaryPNG()), "NOT_ZUL"},
      {"cartridge error", errors::Wrap(cart, "producer validation: "), "INVALID_ZIP"},
      {"cartridge error over a manifest error", errors::Make<cartridge::Error>("INVALID_PATH", "zip", man),
       "INVALID_PATH"},
      {"manifest error", man, "UNSUPPORTED_PROFILE"},
      {"manifest error over an identity error", errors::Make<manifest::Error>("INVALID_MANIFEST", ident),
       "INVALID_MANIFEST"},
      {"identity error", errors::Wrap(ident, "verify: "), "SIGNATURE_MISMATCH"},
      {"plain error", errors::New("open x: permission denied"), "IO_ERROR"},
      {"context", platform::ContextCanceled(), "IO_ERROR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(evaluation::errorCode(c.err), c.code);
  }
}

// Parse refuses with a ValidationError whose message is "CODE: detail", and errorCode returns the
// same code as the report would.
TEST(Parse, RefusesAnInvalidCartridgeWithTheReportsCodeAndDetail) {
  const std::string data = Rebuilt(Packed(), [](auto& e) { Remove(e, "manifest.json"); });
  auto parsed = evaluation::Parse(data);
  ASSERT_FALSE(parsed.has_value());
  const auto* v = errors::As<evaluation::ValidationError>(parsed.error());
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->code(), "INVALID_MANIFEST");
  EXPECT_EQ(v->detail(), "manifest.json is absent");
  EXPECT_EQ(parsed.error().message(), "INVALID_MANIFEST: manifest.json is absent");
  EXPECT_EQ(evaluation::errorCode(parsed.error()), "INVALID_MANIFEST");

  auto ordinary = evaluation::Parse(Cover());
  ASSERT_FALSE(ordinary.has_value());
  EXPECT_EQ(ordinary.error().message(), "NOT_ZUL: ordinary PNG without an zuLT chunk");
}

// Parse keeps the original bytes, the cover and the ZIP. The manifest's raw text equals the first
// ZIP entry. The files are the resources in name order, without the manifest or the signature, so
// files[1] is b.txt.
TEST(Parse, ReturnsTheSplitCartridge) {
  for (const bool sign : {false, true}) {
    SCOPED_TRACE(sign ? "signed" : "unsigned");
    const std::string data = sign ? Signed() : Packed();
    auto c = evaluation::Parse(data);
    ASSERT_TRUE(c.has_value()) << c.error().message();
    auto png = cartridge::ParsePNG(data);
    ASSERT_TRUE(png.has_value());
    auto entries = cartridge::ParseZIP(png->zip);
    ASSERT_TRUE(entries.has_value());
    EXPECT_EQ(c->original, data);
    EXPECT_EQ(c->cover, png->Cover());
    EXPECT_EQ(c->zip, png->zip);
    EXPECT_EQ(c->manifest.raw, entries->front().data);
    EXPECT_EQ(c->manifest.name, "demo");
    std::vector<std::string> names;
    for (const evaluation::Resource& r : c->files) names.push_back(r.name);
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt", "docs/guide/intro.md", "index.md"}));
    EXPECT_EQ(c->files[1].data, "bee");
    // Parse carries the report too, so a signed cartridge comes back VERIFIED without any trust
    // key.
    EXPECT_EQ(c->report.state, sign ? evaluation::kStateVerified : evaluation::kStateUnsigned);
  }
}

// The file is 100 bytes over the limit, but only kReadFileLimit bytes are read; Validate then
// refuses that read with LIMIT_EXCEEDED, so a truncated file can never pass as a cartridge.
TEST(ReadFile, ReadsAtMostOneByteBeyondTheLargestCartridge) {
  TempDir dir;
  {
    std::ofstream out(dir / "big.png", std::ios::binary);
    out << std::string(evaluation::kReadFileLimit + 100, 'x');
  }
  auto big = evaluation::ReadFile(dir / "big.png");
  ASSERT_TRUE(big.has_value()) << big.error().message();
  EXPECT_EQ(big->size(), static_cast<size_t>(evaluation::kReadFileLimit));
  EXPECT_EQ(evaluation::Validate(*big).error, "LIMIT_EXCEEDED");

  // A missing file is reported as IO_ERROR rather than as a cartridge code.
  auto missing = evaluation::ReadFile(dir / "missing.png");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(evaluation::errorCode(missing.error()), "IO_ERROR");
}

}  // namespace
}  // namespace zul
