// Internal to the identity package: the verification steps around the
// signed message, split so that a message built elsewhere (tests, raw
// vectors) runs through the same checks in the same order.
#ifndef ZUL_IDENTITY_SIGNATURE_CHECK_H_
#define ZUL_IDENTITY_SIGNATURE_CHECK_H_

#include <string_view>

#include "identity/key_point.h"
#include "identity/ed25519.h"
#include "platform/result.h"

namespace zul::identity {

// A key and signature that passed the checks before the message is built.
struct ParsedSignature {
  KeyPoint key;
  ed25519::Bytes32 r_bytes;
  ed25519::Point r;
  ed25519::Bytes32 s;
};

// Steps 1 to 4: the key identifier, the length, R decoding, S < L.
Result<ParsedSignature> ParseSignature(std::string_view key_id, std::string_view signature);

// Steps 6 and 7 over the signed message: k = SHA-512(R, A, M) mod L and
// [S]B = R + [k]A.
Status CheckEquation(const ParsedSignature& sig, std::string_view message);

}  // namespace zul::identity

#endif  // ZUL_IDENTITY_SIGNATURE_CHECK_H_
