/*
 * Tests how documents are signed and verified with Ed25519. The signed message is a signing domain
 * that ends in a NUL byte, followed by the JCS canonical form of the JSON document. Signing must
 * be deterministic, and a canonically equal document must verify under the same signature.
 * Verification runs its checks in a fixed order: the key identifier is checked before the
 * signature length, and the signature encoding is checked before the domain and the document. The
 * tests check this order, a shared file of edge-case vectors, and a thousand messages signed by
 * OpenSSL, each followed by a one-bit flip.
 */
#include "identity/signed_document.h"

#include <gtest/gtest.h>

#include "vector_files.h"
#include <openssl/evp.h>

#include <fstream>
#include <memory>
#include <random>
#include <sstream>

#include "identity/error.h"
#include "identity/key_id.h"
#include "identity/signature_check.h"
#include "platform/encoding.h"
#include "support/code_text.h"

namespace zul::identity {
namespace {

using ::zul::testing::ReadFile;
using ::zul::testing::Values;

// RFC 8032 TEST 1's seed and public key.
const std::string kSeed =
    *platform::HexDecode("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
const char kDoc[] = R"({"version": 1, "name": "news", "title": "Caf\u00e9"})";

// The key pair comes from the fixed kSeed, so its key_id and every signature made with it are the
// same on every run.
KeyPair TestKey() { return *KeyFromSeed(kSeed); }

// A signing failure is recorded together with its message, and an empty string is returned so that
// the caller's own checks fail instead of reading an empty expected value.
std::string Sign(const KeyPair& key, std::string_view domain, std::string_view doc) {
  auto sig = SignDocument(key.private_key, domain, doc);
  EXPECT_TRUE(sig) << sig.error().message();
  return sig.value_or("");
}

// Adds L to the little-endian S half of a signature.
std::string AddOrderToS(std::string sig) {
  // GroupOrder is indexed so that l[i] lines up with byte i of the little-endian S, which starts
  // at offset 32 of the signature.
  const auto& l = ed25519::GroupOrder();
  unsigned carry = 0;
  for (size_t i = 0; i < 32; ++i) {
    // Byte-wise addition with carry: for example, a byte 0xf0 plus an order byte 0x20 with carry 0
    // gives 0x110, which stores 0x10 and carries 1 into the next byte.
    const unsigned sum = static_cast<unsigned char>(sig[32 + i]) + l[i] + carry;
    sig[32 + i] = static_cast<char>(sum & 0xff);
    carry = sum >> 8;
  }
  // S is below L, and L is just above 2^252, so S+L stays under 2^254 and fits in the 32 bytes; no
  // carry is lost after the last byte.
  return sig;
}

// ASSERT_FALSE returns only from this helper, so the calling test goes on to its next case. The
// message must be exactly "identity: CODE: msg", which ties the code and text together.
void ExpectRefused(const Status& st, const std::string& code, const std::string& msg) {
  ASSERT_FALSE(st) << msg;
  EXPECT_EQ(testing_support::CodeText(st.error()), code);
  EXPECT_EQ(st.error().message(), "identity: " + code + ": " + msg);
}

TEST(SignedDocument, MessageIsDomainThenCanonicalForm) {
  const auto m = SignedDocument(kManifestDomain, kDoc);
  ASSERT_TRUE(m);
  // The explicit length 25 keeps the trailing NUL of the domain, which a plain char* constructor
  // would drop. The expected JSON shows the sorted keys, no spaces and é as two UTF-8 bytes.
  EXPECT_EQ(*m, std::string("ZUL/1:cartridge-manifest\0", 25) +
                    "{\"name\":\"news\",\"title\":\"Caf\xc3\xa9\",\"version\":1}");
  // The size counts the trailing NUL byte.
  EXPECT_EQ(kHostingIndexDomain.size(), 20u);
  // A domain with no terminator, a domain that is only the terminator, and an empty domain are all
  // refused with the same code. map discards the message so that the result reads as a Status.
  for (std::string_view domain :
       {std::string_view("ZUL/1:x"), std::string_view("\0", 1), std::string_view()}) {
    ExpectRefused(SignedDocument(domain, kDoc).map([](auto) {}), "INVALID_SIGNING_DOMAIN",
                  "signing domain must end with NUL");
  }
  // Malformed JSON is reported as INVALID_MANIFEST, carrying the canonicalizer's own message.
  ExpectRefused(SignedDocument(kManifestDomain, "{").map([](auto) {}), "INVALID_MANIFEST",
                "JCS canonicalization failed: unexpected end of JSON input");
}

TEST(SignedDocument, SignAndVerify) {
  const KeyPair key = TestKey();
  const std::string sig = Sign(key, kManifestDomain, kDoc);
  ASSERT_EQ(sig.size(), 64u);
  // Ed25519 signing has no random input, so signing the same key, domain and document twice gives
  // identical bytes.
  EXPECT_EQ(Sign(key, kManifestDomain, kDoc), sig);  // deterministic
  EXPECT_TRUE(VerifyDocument(key.key_id, kManifestDomain, kDoc, sig));
  // Other white space and member order: the same canonical form.
  EXPECT_TRUE(VerifyDocument(key.key_id, kManifestDomain,
                             "{\"title\":\"Caf\xc3\xa9\",\n \"name\":\"news\",\"version\":1.0}", sig));

  // The 32-byte seed is refused where the 64-byte private key is expected; private_key holds the
  // seed and then the public key, as RandomMessagesAndFlippedBits relies on.
  ExpectRefused(SignDocument(kSeed, kManifestDomain, kDoc).map([](auto) {}), "INVALID_PRIVATE_KEY",
                "invalid Ed25519 private key size");
  // The domain is part of the signed message, so a signature made for the manifest domain does not
  // hold under the hosting index domain.
  ExpectRefused(VerifyDocument(key.key_id, kHostingIndexDomain, kDoc, sig), "SIGNATURE_MISMATCH",
                "Ed25519 equation is not satisfied");
  // Only the version differs from kDoc, yet the canonical bytes change and the equation fails.
  ExpectRefused(
      VerifyDocument(key.key_id, kManifestDomain, R"({"version":2,"name":"news","title":"Café"})", sig),
      "SIGNATURE_MISMATCH", "Ed25519 equation is not satisfied");
}

// Each check in its place: the first failure wins.
TEST(SignedDocument, VerificationOrder) {
  const KeyPair key = TestKey();
  const std::string sig = Sign(key, kManifestDomain, kDoc);
  // The S half is kept from a valid signature, so only the R encoding is at fault.
  const std::string bad_r =
      std::string(1, '\x02') + std::string(31, '\0') + sig.substr(32);  // y = 2: no point
  struct Case {
    std::string key_id, domain, doc, sig, code, msg;
  };
  const std::string manifest(kManifestDomain);
  // The fourth case also has an empty domain and a truncated document, yet the R failure is
  // reported, which shows that the signature is checked before the domain and the document.
  const Case cases[] = {
      {"ed25519:x", manifest, kDoc, "", "INVALID_PUBLIC_KEY",
       "identifier must contain ed25519: and 52 Base32 characters"},
      {key.key_id, manifest, kDoc, sig.substr(0, 63), "INVALID_SIGNATURE_ENCODING",
       "signature must contain exactly 64 bytes"},
      {key.key_id, manifest, kDoc, sig + "x", "INVALID_SIGNATURE_ENCODING",
       "signature must contain exactly 64 bytes"},
      {key.key_id, "", "{", bad_r, "INVALID_SIGNATURE_ENCODING", "invalid R point"},
      // S + L would satisfy the equation; it is refused for its range.
      {key.key_id, manifest, kDoc, AddOrderToS(sig), "INVALID_SIGNATURE_ENCODING", "S is outside 0..L-1"},
      {key.key_id, "ZUL/1:cartridge-manifest", kDoc, sig, "INVALID_SIGNING_DOMAIN",
       "signing domain must end with NUL"},
      {key.key_id, manifest, "[", sig, "INVALID_MANIFEST",
       "JCS canonicalization failed: unexpected end of JSON input"},
  };
  for (const Case& c : cases) ExpectRefused(VerifyDocument(c.key_id, c.domain, c.doc, c.sig), c.code, c.msg);
}



// The ed25519-speccheck edge cases under these rules. The message is the
// raw 32 bytes, checked with the same steps as a document's signed message.
TEST(SignedDocument, EdgeCaseVectors) {
  // The path is relative, so the test must run from a working directory where ../shared resolves.
  const std::string text = ReadFile("../shared/testdata/ed25519/cases.json");
  // The three lists are read in file order, so index i in each list belongs to the same vector.
  const auto messages = Values(text, "message"), keys = Values(text, "pub_key"),
             sigs = Values(text, "signature");
  ASSERT_EQ(sigs.size(), 12u);
  const std::string kSubgroup = "public key is not in the prime-order subgroup";
  const std::pair<std::string, std::string> want[] = {
      {"INVALID_PUBLIC_KEY", kSubgroup},                      // 0: A of order 8
      {"INVALID_PUBLIC_KEY", kSubgroup},                      // 1: A of order 8
      {"INVALID_PUBLIC_KEY", kSubgroup},                      // 2: A has a torsion component
      {"INVALID_PUBLIC_KEY", kSubgroup},                      // 3: the same A
      {"INVALID_PUBLIC_KEY", kSubgroup},                      // 4: the same A (the equation would fail too)
      {"INVALID_PUBLIC_KEY", kSubgroup},                      // 5: the same A
      {"INVALID_SIGNATURE_ENCODING", "S is outside 0..L-1"},  // 6: L <= S < 2^253
      {"INVALID_SIGNATURE_ENCODING", "S is outside 0..L-1"},  // 7: S >= 2^253
      {"INVALID_PUBLIC_KEY", kSubgroup},                      // 8: mixed A (before the non-canonical R)
      {"INVALID_PUBLIC_KEY", kSubgroup},                      // 9: mixed A
      // 10, 11: A encodes x = 0 with the sign bit set, which does not decode.
      {"INVALID_PUBLIC_KEY", "invalid or identity Ed25519 point"},
      {"INVALID_PUBLIC_KEY", "invalid or identity Ed25519 point"},
  };
  for (size_t i = 0; i < sigs.size(); ++i) {
    const std::string pub = *platform::HexDecode(keys[i]);
    PublicKey pk{};
    std::copy(pub.begin(), pub.end(), pk.begin());
    // The raw key is re-encoded as a key identifier so that it passes through the same key checks
    // as a document's signer. CheckEquation runs only when parsing succeeded.
    const auto parsed = ParseSignature(EncodePublicKey(pk), *platform::HexDecode(sigs[i]));
    const Status st =
        parsed ? CheckEquation(*parsed, *platform::HexDecode(messages[i])) : Status(Fail(parsed.error()));
    // Failures from this iteration are tagged with the vector index.
    SCOPED_TRACE(i);
    ExpectRefused(st, want[i].first, want[i].second);
  }
}

// Deleters let unique_ptr free the OpenSSL objects on every return path.
struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct CtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// OpenSSL serves as an independent signer, taking the 32-byte seed. The digest is null because
// Ed25519 is used through one-shot EVP_DigestSign, and len is both the buffer size passed in and
// the length written.
std::string OpensslSign(const std::string& seed, const std::string& msg) {
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(EVP_PKEY_new_raw_private_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(seed.data()), seed.size()));
  std::unique_ptr<EVP_MD_CTX, CtxFree> ctx(EVP_MD_CTX_new());
  std::string sig(64, '\0');
  size_t len = sig.size();
  EXPECT_EQ(EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()), 1);
  EXPECT_EQ(EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len,
                           reinterpret_cast<const unsigned char*>(msg.data()), msg.size()),
            1);
  return sig;
}

// Runs the same parse-then-equation steps as VerifyDocument, but on a raw message with no domain
// or canonicalization.
Status VerifyMessage(const std::string& key_id, const std::string& msg, const std::string& sig) {
  const auto parsed = ParseSignature(key_id, sig);
  if (!parsed) return Fail(parsed.error());
  return CheckEquation(*parsed, msg);
}

// A thousand random messages signed by OpenSSL verify; one flipped bit in
// the message, the signature or the key (taken in turn, at a random place)
// is refused.
TEST(SignedDocument, RandomMessagesAndFlippedBits) {
  // A fixed seed makes the messages, keys and flipped bits repeat exactly on every run.
  std::mt19937_64 rng(2024);
  auto bytes = [&rng](size_t n) {
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
  };
  std::vector<KeyPair> keys;
  // Sixteen keys are shared round-robin across the thousand messages.
  for (int i = 0; i < 16; ++i) keys.push_back(*KeyFromSeed(bytes(32)));
  for (int i = 0; i < 1000; ++i) {
    const KeyPair& key = keys[static_cast<size_t>(i) % keys.size()];
    // Lengths run from 0 to 299, so some messages are empty.
    const std::string msg = bytes(rng() % 300);
    const std::string sig = OpensslSign(key.private_key.substr(0, 32), msg);
    ASSERT_TRUE(VerifyMessage(key.key_id, msg, sig)) << i;

    std::string m = msg, s = sig, pub = key.private_key.substr(32);
    // Targets 0, 1 and 2 are the message, signature and key. An empty message has no bits to flip,
    // so it alternates between targets 1 and 2: i=4 gives 1, and i=5 gives 2.
    const int target = msg.empty() ? 1 + i % 2 : i % 3;
    std::string& victim = target == 0 ? m : target == 1 ? s : pub;
    const size_t bit = rng() % (victim.size() * 8);
    victim[bit / 8] = static_cast<char>(victim[bit / 8] ^ (1 << (bit % 8)));
    PublicKey pk{};
    std::copy(pub.begin(), pub.end(), pk.begin());
    // A flipped key bit may fail either at key parsing or in the equation; both count as a
    // refusal.
    EXPECT_FALSE(VerifyMessage(EncodePublicKey(pk), m, s)) << i << " target " << target << " bit " << bit;
  }
}

}  // namespace
}  // namespace zul::identity
