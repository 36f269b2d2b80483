// VerifyDocument on arbitrary input: the first 32 bytes are the public key,
// the next 64 the signature, the rest the document. With a seed key the
// input is also signed properly, and that signature must verify.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "identity/key_id.h"
#include "identity/signed_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zul::identity;
  if (size < kPublicKeySize + kSignatureSize) return 0;
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  PublicKey key;
  std::copy(data, data + kPublicKeySize, key.begin());
  const std::string_view sig = in.substr(kPublicKeySize, kSignatureSize);
  const std::string_view doc = in.substr(kPublicKeySize + kSignatureSize);
  const std::string_view domain = (data[0] & 1) ? kManifestDomain : kHostingIndexDomain;
  (void)VerifyDocument(EncodePublicKey(key), domain, doc, sig);

  // The key bytes as a seed: a real signature over the document.
  auto pair = KeyFromSeed(in.substr(0, kSeedSize));
  if (!pair) __builtin_trap();
  auto real = SignDocument(pair->private_key, domain, doc);
  if (!real) return 0;  // not JSON
  if (!VerifyDocument(pair->key_id, domain, doc, *real)) __builtin_trap();
  return 0;
}
