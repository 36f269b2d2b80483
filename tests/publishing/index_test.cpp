/*
 * Tests reading and signing of the hosting index, an envelope that holds a payload object and a
 * hex signature over it. Helpers build a valid payload with protocol zul/1, the test domain, the
 * test key, sequence 7 and two entries, then sign its compact JSON under the hosting-index
 * signature domain. SignedWith edits the payload before signing, so the signature still matches
 * and only the targeted rule breaks. EnvelopeWith edits after signing, which can also break the
 * signature or the envelope. ParseIndex is checked against one case per rule with its exact
 * message, on valid input and on other layouts, and SignPayload is checked to write only what
 * ParseIndex and the identity package accept.
 */
#include "publishing/index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>

#include "fixtures.h"
#include "identity/canonical.h"
#include "identity/signed_document.h"
#include "manifest/document.h"
#include "platform/digest.h"
#include "platform/encoding.h"

namespace zul::publishing {
namespace {

using platform::Json;
using testing::Key;
using testing::OtherKey;

// The canonical domain that every ParseIndex call here requests; built payloads name the same
// domain unless a case changes it.
const std::string kDomain = "news.example";

// Sixty-four copies of one digit, the length of a SHA-256 hex digest: 'a' gives a valid lowercase
// hash, 'A' an upper case one that the reader refuses.
std::string Hex(char digit) { return std::string(64, digit); }

// One cartridge entry whose url is the immutable path built from the same hex as its sha256, the
// pairing the reader demands; changing only one of the two breaks that rule.
Json EntryJson(const std::string& name, int64_t version, const std::string& hex) {
  return Json::Object({{"name", Json::String(name)},
                       {"version", Json::Int(version)},
                       {"sha256", Json::String("sha256:" + hex)},
                       {"url", Json::String("/zul/" + hex + ".zul.png")}});
}

// A payload that passes every rule: alpha then beta are distinct and ASCII sorted, 7 is in the
// safe range, and the public key is the one that signs. Each call builds a fresh object, so one
// case's edits never reach another.
Json ValidPayload() {
  return Json::Object({{"protocol", Json::String("zul/1")},
                       {"domain", Json::String(kDomain)},
                       {"public_key", Json::String(Key().key_id)},
                       {"sequence", Json::Int(7)},
                       {"cartridges", Json::Array({EntryJson("alpha", 2, Hex('a')), EntryJson("beta", 1, Hex('b'))})}});
}

// Returns the named member by reference so a case can overwrite it in place. A missing member
// fails the test and hands back a shared static value, so the write goes nowhere instead of
// crashing.
Json& At(Json& object, std::string_view name) {
  for (auto& m : object.members()) {
    if (m.first == name) return m.second;
  }
  ADD_FAILURE() << "no member " << name;
  static Json none;
  return none;
}

// Signs the compact JSON text of payload under a signature domain and returns the signature as
// hex. The defaults are the test key and the hosting-index domain. Cases pass the manifest domain
// or the other key to get a well-formed signature that must fail verification. A signing failure
// fails the test and yields the hex of an empty string.
std::string SignatureHex(const Json& payload, const identity::KeyPair& key = Key(),
                         std::string_view domain = identity::kHostingIndexDomain) {
  auto sig = identity::SignDocument(key.private_key, domain, platform::WriteJson(payload, platform::JsonStyle::kCompact));
  EXPECT_TRUE(sig) << sig.error().message();
  return platform::HexEncode(sig.value_or(""));
}

Json Envelope(const Json& payload, const std::string& signature) {
  return Json::Object({{"payload", payload}, {"signature", Json::String(signature)}});
}

// Compact JSON, the form ParseIndex is fed in most cases and the form SignPayload writes.
std::string Text(const Json& v) { return platform::WriteJson(v, platform::JsonStyle::kCompact); }

// A correctly signed envelope around the valid payload after edit.
std::string SignedWith(const std::function<void(Json&)>& edit) {
  Json payload = ValidPayload();
  // The edit runs before signing, so the signature matches the edited payload and any refusal must
  // come from the broken rule itself, not from verification.
  edit(payload);
  return Text(Envelope(payload, SignatureHex(payload)));
}

// The valid envelope after edit.
std::string EnvelopeWith(const std::function<void(Json&)>& edit) {
  // Signed over the unedited payload. Edits here happen after signing and may touch the envelope,
  // the signature or the payload.
  Json envelope = Envelope(ValidPayload(), SignatureHex(ValidPayload()));
  edit(envelope);
  return Text(envelope);
}

std::function<void(Json&)> Set(std::string member, Json value) {
  // Captures member and value by copy, because the lambda runs later, when a case builds its
  // envelope.
  return [member, value](Json& p) { At(p, member) = value; };
}

std::function<void(Json&)> SetEntry(size_t i, std::string member, Json value) {
  // The same edit applied to one member of the i-th cartridge entry.
  return [i, member, value](Json& p) { At(At(p, "cartridges").items()[i], member) = value; };
}

// name labels the trace, envelope builds the text only when called, and detail is the message that
// follows the INVALID_INDEX: prefix.
struct RefusalCase {
  const char* name;
  std::function<std::string()> envelope;
  std::string detail;
};

// Every rule of the index, in the order they are checked; each case breaks
// one rule of an otherwise valid, correctly signed index.
const std::vector<RefusalCase>& RefusalCases() {
  // Built once on first use. The lambdas run only when the test calls them, after both keys exist.
  static const std::vector<RefusalCase> cases = {
      {"not json", [] { return std::string("{"); },
       "strict JSON: manifest: INVALID_MANIFEST: object member name expected at byte 1"},
      {"one byte over the size limit",
       [] {
         std::string e = SignedWith([](Json&) {});
         // A valid signed envelope padded with spaces to exactly kIndexMaxBytes + 1 bytes. Spaces
         // keep the JSON valid, so only the size limit can refuse it; the accepting test pads to
         // exactly the limit.
         return e + std::string(kIndexMaxBytes + 1 - e.size(), ' ');
       },
       "strict JSON: manifest: LIMIT_EXCEEDED: JSON size or configured limit is invalid"},
      {"envelope with a comment", [] { return EnvelopeWith([](Json& e) { e.add("comment", Json::String("x")); }); },
       "envelope must contain exactly payload and signature"},
      {"envelope without signature", [] { return EnvelopeWith([](Json& e) { e.members().pop_back(); }); },
       "envelope must contain exactly payload and signature"},
      {"envelope is an array", [] { return std::string("[]"); }, "envelope must contain exactly payload and signature"},
      {"payload with an extra member", [] { return SignedWith([](Json& p) { p.add("note", Json::Int(1)); }); },
       "invalid payload fields"},
      {"payload is a string", [] { return EnvelopeWith(Set("payload", Json::String("x"))); }, "invalid payload fields"},
      {"other protocol", [] { return SignedWith(Set("protocol", Json::String("zul/2"))); }, "unsupported protocol"},
      {"another domain", [] { return SignedWith(Set("domain", Json::String("other.example"))); },
       "domain does not match the requested canonical domain"},
      {"domain in upper case", [] { return SignedWith(Set("domain", Json::String("NEWS.EXAMPLE"))); },
       "domain does not match the requested canonical domain"},
      {"domain not a string", [] { return SignedWith(Set("domain", Json::Int(1))); },
       "domain does not match the requested canonical domain"},
      {"public key not a string", [] { return SignedWith(Set("public_key", Json::Null())); },
       "public_key is not a string"},
      {"public key in lower case",
       [] {
         std::string id = Key().key_id;
         // Lowers every character from index 8 onward and leaves the first eight as they are, so
         // the id differs from the real one only in case.
         for (size_t i = 8; i < id.size(); i++) id[i] = static_cast<char>(std::tolower(id[i]));
         return SignedWith(Set("public_key", Json::String(id)));
       },
       "invalid public key"},
      {"sequence as a string", [] { return SignedWith(Set("sequence", Json::String("7"))); },
       "sequence is not an integer"},
      {"sequence 0", [] { return SignedWith(Set("sequence", Json::Int(0))); }, "sequence outside the safe range"},
      {"negative sequence", [] { return SignedWith(Set("sequence", Json::Int(-1))); },
       "sequence outside the safe range"},
      {"cartridges an object", [] { return SignedWith(Set("cartridges", Json::Object())); },
       "cartridges must be an array of at most 256 entries"},
      {"257 entries",
       [] {
         Json entries = Json::Array();
         // 257 entries, one more than the limit. The names p000 to p256 are zero padded, so they
         // are distinct and also sort in ASCII order.
         for (int i = 0; i < 257; i++) entries.push(EntryJson(fmt::format("p{:03}", i), 1, Hex('c')));
         return SignedWith(Set("cartridges", entries));
       },
       "cartridges must be an array of at most 256 entries"},
      {"entry with an extra member",
       [] { return SignedWith([](Json& p) { At(p, "cartridges").items()[0].add("size", Json::Int(1)); }); },
       "invalid cartridge entry fields"},
      {"entry not an object", [] { return SignedWith(Set("cartridges", Json::Array({Json::Int(1)}))); },
       "invalid cartridge entry fields"},
      {"names out of order",
       [] {
         // b before a: each name is valid and distinct, but the order is wrong.
         return SignedWith(Set("cartridges", Json::Array({EntryJson("b", 1, Hex('a')), EntryJson("a", 1, Hex('b'))})));
       },
       "entry names must be distinct and ASCII sorted"},
      {"names repeated",
       [] {
         // The same name twice, even though the versions and hashes differ.
         return SignedWith(Set("cartridges", Json::Array({EntryJson("a", 1, Hex('a')), EntryJson("a", 2, Hex('b'))})));
       },
       "entry names must be distinct and ASCII sorted"},
      {"invalid publication name", [] { return SignedWith(SetEntry(0, "name", Json::String("Alpha"))); },
       "entry names must be distinct and ASCII sorted"},
      {"version as a string", [] { return SignedWith(SetEntry(0, "version", Json::String("2"))); },
       "entry version is not an integer"},
      {"version 0", [] { return SignedWith(SetEntry(0, "version", Json::Int(0))); }, "invalid entry version"},
      {"hash in upper case",
       [] {
         return SignedWith([](Json& p) {
           // Replaces all entries with one whose hash and url both use upper case digits. The url
           // still names the same digits as the hash, so only the hash rule breaks.
           At(p, "cartridges") = Json::Array({EntryJson("alpha", 1, Hex('A'))});
         });
       },
       "invalid H_png"},
      {"hash without prefix", [] { return SignedWith(SetEntry(0, "sha256", Json::String(Hex('a')))); },
       "invalid H_png"},
      {"absolute url",
       [] { return SignedWith(SetEntry(0, "url", Json::String("https://news.example/zul/" + Hex('a') + ".zul.png"))); },
       "entry URL must be the exact same-origin immutable path"},
      {"url naming other digits", [] { return SignedWith(SetEntry(0, "url", Json::String("/zul/" + Hex('b') + ".zul.png"))); },
       "entry URL must be the exact same-origin immutable path"},
      {"signature in upper case",
       [] {
         return EnvelopeWith([](Json& e) {
           // Upper-cases the valid signature. Its length stays 128, so the refusal comes from the
           // lowercase rule.
           std::string s = At(e, "signature").text();
           for (char& c : s) c = static_cast<char>(std::toupper(c));
           At(e, "signature") = Json::String(s);
         });
       },
       "signature must be 128 lowercase hexadecimal characters"},
      {"signature of 126 digits", [] { return EnvelopeWith(Set("signature", Json::String(std::string(126, 'a')))); },
       "signature must be 128 lowercase hexadecimal characters"},
      {"signature a number", [] { return EnvelopeWith(Set("signature", Json::Int(1))); },
       "signature must be 128 lowercase hexadecimal characters"},
      {"signature with a g", [] { return EnvelopeWith(Set("signature", Json::String(std::string(127, 'a') + "g"))); },
       "invalid signature encoding"},
      {"signed under the manifest domain",
       [] { return Text(Envelope(ValidPayload(), SignatureHex(ValidPayload(), Key(), identity::kManifestDomain))); },
       "signature verification failed: identity: SIGNATURE_MISMATCH: Ed25519 equation is not satisfied"},
      {"signed by another key",
       [] { return Text(Envelope(ValidPayload(), SignatureHex(ValidPayload(), OtherKey()))); },
       "signature verification failed: identity: SIGNATURE_MISMATCH: Ed25519 equation is not satisfied"},
      {"payload changed after signing",
       [] { return Text(Envelope(ValidPayload(), SignatureHex([] { Json p = ValidPayload(); At(p, "sequence") = Json::Int(6); return p; }()))); },
       "signature verification failed: identity: SIGNATURE_MISMATCH: Ed25519 equation is not satisfied"},
  };
  return cases;
}

TEST(ParseIndex, RefusesEachBrokenRuleWithItsDetail) {
  for (const RefusalCase& c : RefusalCases()) {
    SCOPED_TRACE(c.name);
    // The envelope is built inside the trace for its case, and every refusal must carry the
    // INVALID_INDEX kind as well as the exact message.
    auto index = ParseIndex(c.envelope(), kDomain);
    ASSERT_FALSE(index);
    EXPECT_TRUE(errors::Is(index.error(), InvalidIndex()));
    EXPECT_EQ(index.error().message(), "INVALID_INDEX: " + c.detail);
  }
}

TEST(ParseIndex, ReadsAValidIndex) {
  const std::string envelope = SignedWith([](Json&) {});
  auto index = ParseIndex(envelope, kDomain);
  ASSERT_TRUE(index) << index.error().message();
  // raw keeps the exact bytes that were read, not a re-serialisation.
  EXPECT_EQ(index->raw, envelope);
  EXPECT_EQ(index->payload.domain, kDomain);
  EXPECT_EQ(index->payload.public_key, Key().key_id);
  EXPECT_EQ(index->payload.sequence, 7);
  ASSERT_EQ(index->payload.cartridges.size(), 2u);
  EXPECT_EQ(index->payload.cartridges[0].name, "alpha");
  EXPECT_EQ(index->payload.cartridges[0].version, 2);
  EXPECT_EQ(index->payload.cartridges[1].url, "/zul/" + Hex('b') + ".zul.png");
  // Ed25519 signatures are deterministic, so signing the same payload again reproduces the stored
  // hex.
  EXPECT_EQ(index->signature, SignatureHex(ValidPayload()));
  // payload_hash is the SHA-256 hex of the canonical form of the payload text, not of the bytes as
  // written.
  EXPECT_EQ(index->payload_hash, platform::Sha256Hex(*identity::Canonical(Text(ValidPayload()))));
}

// The signature covers the canonical payload, so layout and member order
// do not matter, and an index of exactly the size limit is read.
TEST(ParseIndex, AcceptsOtherLayoutsOfTheSameIndex) {
  Json reordered = ValidPayload();
  // Reversing the members changes the text but not the canonical form, so the signature made over
  // the original order still verifies.
  std::reverse(reordered.members().begin(), reordered.members().end());
  // Written in the default style, which is indented as the report test shows, with signature
  // placed before payload.
  std::string indented = platform::WriteJson(
      Json::Object({{"signature", Json::String(SignatureHex(ValidPayload()))}, {"payload", reordered}}));
  std::string padded = SignedWith([](Json&) {});
  // Newlines pad this copy to exactly kIndexMaxBytes, one byte under the refused size.
  padded += std::string(kIndexMaxBytes - padded.size(), '\n');
  // The hash from the plain compact envelope; both other layouts must reproduce it.
  const std::string expected_hash = ParseIndex(SignedWith([](Json&) {}), kDomain)->payload_hash;
  for (const std::string& text : {indented, padded}) {
    auto index = ParseIndex(text, kDomain);
    ASSERT_TRUE(index) << index.error().message();
    EXPECT_EQ(index->payload_hash, expected_hash);
  }
}

TEST(SignPayload, WritesTheCompactEnvelopeAndReadsItBack) {
  // Fields are given in the order name, version, sha256, url, with the url naming the same digits
  // as the hash.
  const std::vector<Entry> entries = {{"alpha", 2, "sha256:" + Hex('a'), "/zul/" + Hex('a') + ".zul.png"}};
  auto index = SignPayload(Key().private_key, "zul/1", kDomain, Key().key_id, 3, entries);
  ASSERT_TRUE(index) << index.error().message();
  const Payload& p = index->payload;
  // The raw text is compact, with members in the order protocol, domain, public_key, sequence,
  // cartridges, and payload before signature.
  EXPECT_EQ(index->raw, R"({"payload":{"protocol":"zul/1","domain":"news.example","public_key":")" + Key().key_id +
                            R"(","sequence":3,"cartridges":[{"name":"alpha","version":2,"sha256":"sha256:)" + Hex('a') +
                            R"(","url":"/zul/)" + Hex('a') + R"(.zul.png"}]},"signature":")" + index->signature + "\"}");
  EXPECT_EQ(p.sequence, 3);
  ASSERT_EQ(p.cartridges.size(), 1u);
  EXPECT_EQ(p.cartridges[0].name, "alpha");

  // An empty entry list is allowed and is written as an empty array.
  auto empty = SignPayload(Key().private_key, "zul/1", kDomain, Key().key_id, 1, {});
  ASSERT_TRUE(empty) << empty.error().message();
  EXPECT_NE(empty->raw.find(R"("cartridges":[]})"), std::string::npos) << empty->raw;
}

// What a reader would refuse is never returned.
TEST(SignPayload, RefusesWhatAReaderWouldRefuse) {
  const Entry a{"a", 1, "sha256:" + Hex('a'), "/zul/" + Hex('a') + ".zul.png"};
  const Entry b{"b", 1, "sha256:" + Hex('b'), "/zul/" + Hex('b') + ".zul.png"};
  struct Case {
    const char* name;
    std::string protocol;
    std::string key_id;
    std::vector<Entry> entries;
    std::string message;
  } cases[] = {
      {"unsorted", "zul/1", Key().key_id, {b, a}, "INVALID_INDEX: entry names must be distinct and ASCII sorted"},
      {"other protocol", "zul/2", Key().key_id, {a}, "INVALID_INDEX: unsupported protocol"},
      {"key of another private key", "zul/1", OtherKey().key_id, {a},
       "INVALID_INDEX: signature verification failed: identity: SIGNATURE_MISMATCH: Ed25519 equation is not satisfied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Always signed with the test key. When the case passes the other key's id, signing succeeds
    // but the self-check fails verification, so nothing is returned.
    auto index = SignPayload(Key().private_key, c.protocol, kDomain, c.key_id, 1, c.entries);
    ASSERT_FALSE(index);
    EXPECT_EQ(index.error().message(), c.message);
  }
  // Only the first 32 bytes of the private key. This is refused by size with an identity error,
  // not an INVALID_INDEX one.
  auto short_key = SignPayload(Key().private_key.substr(0, 32), "zul/1", kDomain, Key().key_id, 1, {a});
  ASSERT_FALSE(short_key);
  EXPECT_EQ(short_key.error().message(), "identity: INVALID_PRIVATE_KEY: invalid Ed25519 private key size");
}

// An index signed here verifies with the identity package alone, over the
// payload as it stands in the file.
TEST(SignPayload, VerifiesWithTheIdentityPackage) {
  auto index = SignPayload(Key().private_key, "zul/1", kDomain, Key().key_id, 9, {});
  ASSERT_TRUE(index);
  // Reads the written file as a plain JSON document under the index size and depth limits, without
  // going through ParseIndex.
  auto doc = manifest::ParseDocument(index->raw, kIndexMaxBytes, kIndexMaxDepth);
  ASSERT_TRUE(doc);
  // Compact text of the payload as it stands in the file; this is the text the signature must
  // cover.
  const std::string payload_text = Text(*doc->find("payload"));
  // Verified with only the key id, the hosting-index domain and the signature bytes decoded from
  // hex.
  EXPECT_TRUE(identity::VerifyDocument(Key().key_id, identity::kHostingIndexDomain, payload_text,
                                       *platform::HexDecode(index->signature)));
  EXPECT_EQ(index->payload_hash, platform::Sha256Hex(*identity::Canonical(payload_text)));
}

}  // namespace
}  // namespace zul::publishing
