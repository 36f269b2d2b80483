// Internal to the identity package: a decoded key identifier with its point,
// so that verification decodes the key once.
#ifndef ZUL_IDENTITY_KEY_POINT_H_
#define ZUL_IDENTITY_KEY_POINT_H_

#include <string_view>

#include "identity/key_id.h"
#include "identity/ed25519.h"
#include "platform/result.h"

namespace zul::identity {

struct KeyPoint {
  PublicKey bytes;
  ed25519::Point point;
};

// DecodePublicKey, keeping the point.
Result<KeyPoint> DecodeKeyPoint(std::string_view key_id);

}  // namespace zul::identity

#endif  // ZUL_IDENTITY_KEY_POINT_H_
