/*
 * Builds the signed message (a NUL-terminated domain followed by the canonical JSON), signs it
 * through OpenSSL, and verifies it with the package's own Ed25519 arithmetic. Verification runs in
 * two stages that share a ParsedSignature. ParseSignature checks the key and signature encoding,
 * then CheckEquation hashes R, A and the message and tests the group equation.
 */
#include "identity/signed_document.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <memory>

#include "identity/canonical.h"
#include "identity/error.h"
#include "identity/key_id.h"
#include "identity/signature_check.h"
#include "platform/digest.h"

namespace zul::identity {

namespace ed = ed25519;

Result<std::string> SignedDocument(std::string_view domain, std::string_view json) {
  // The domain needs at least one label byte before its NUL, so a lone "\0" is rejected.
  if (domain.size() < 2 || domain.back() != '\0') {
    return Fail(Failure(kInvalidSigningDomain, "signing domain must end with NUL"));
  }
  ZUL_ASSIGN_OR_RETURN(std::string canonical, Canonical(json));
  std::string message;
  message.reserve(domain.size() + canonical.size());
  message.append(domain);
  message.append(canonical);
  return message;
}

Result<std::string> SignDocument(std::string_view private_key, std::string_view domain,
                                 std::string_view json) {
  if (private_key.size() != kPrivateKeySize) {
    return Fail(Failure(kInvalidPrivateKey, "invalid Ed25519 private key size"));
  }
  ZUL_ASSIGN_OR_RETURN(std::string message, SignedDocument(domain, json));
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                   reinterpret_cast<const unsigned char*>(private_key.data()), kSeedSize),
      &EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  std::string sig(kSignatureSize, '\0');
  size_t len = sig.size();
  if (!pkey || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1 ||
      EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1 ||
      len != kSignatureSize) {
    // Leaves OpenSSL's per-thread error queue empty, so a failure here does not show up in later
    // OpenSSL calls on the thread.
    ERR_clear_error();
    return Fail(Failure(kInvalidPrivateKey, "Ed25519 signing failed"));
  }
  return sig;
}

Result<ParsedSignature> ParseSignature(std::string_view key_id, std::string_view signature) {
  ParsedSignature sig;
  ZUL_ASSIGN_OR_RETURN(sig.key, DecodeKeyPoint(key_id));
  if (signature.size() != kSignatureSize) {
    return Fail(Failure(kInvalidSignatureEncoding, "signature must contain exactly 64 bytes"));
  }
  // The signature's first 32 bytes are R and the last 32 are S.
  std::copy(signature.begin(), signature.begin() + 32, sig.r_bytes.begin());
  std::copy(signature.begin() + 32, signature.end(), sig.s.begin());
  const auto r = ed::DecodePoint(sig.r_bytes);
  if (!r) return Fail(Failure(kInvalidSignatureEncoding, "invalid R point"));
  sig.r = *r;
  // A non-reduced S is rejected here rather than being reduced, so S and S+L cannot both verify.
  if (!ed::IsReducedScalar(sig.s)) return Fail(Failure(kInvalidSignatureEncoding, "S is outside 0..L-1"));
  return sig;
}

Status CheckEquation(const ParsedSignature& sig, std::string_view message) {
  std::string input;
  // 64 covers R (32 bytes) and A (32 bytes) ahead of the message.
  input.reserve(64 + message.size());
  input.append(reinterpret_cast<const char*>(sig.r_bytes.data()), sig.r_bytes.size());
  input.append(reinterpret_cast<const char*>(sig.key.bytes.data()), sig.key.bytes.size());
  input.append(message);
  const platform::Sha512Digest h = platform::Sha512(input);
  ed::Bytes64 wide;
  // Copies the 64-byte digest into the wide form that ReduceScalar takes modulo L to get k.
  std::copy(h.begin(), h.end(), wide.begin());
  if (!ed::VerifyEquation(sig.key.point, sig.r, sig.s, ed::ReduceScalar(wide))) {
    return Fail(Failure(kSignatureMismatch, "Ed25519 equation is not satisfied"));
  }
  return {};
}

Status VerifyDocument(std::string_view key_id, std::string_view domain, std::string_view json,
                      std::string_view signature) {
  // The key and signature are checked before the document is canonicalized, so encoding failures
  // are reported ahead of domain or JSON errors.
  ZUL_ASSIGN_OR_RETURN(ParsedSignature sig, ParseSignature(key_id, signature));
  ZUL_ASSIGN_OR_RETURN(std::string message, SignedDocument(domain, json));
  return CheckEquation(sig, message);
}

}  // namespace zul::identity
