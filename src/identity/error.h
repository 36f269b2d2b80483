// The identity package's codes and the failures it builds.
#ifndef ZUL_IDENTITY_ERROR_H_
#define ZUL_IDENTITY_ERROR_H_

#include <string>
#include <string_view>

#include "platform/coded.h"

namespace zul::identity {

inline constexpr platform::Code kKeyGenerationFailed = platform::Code::kKeyGenerationFailed;
inline constexpr platform::Code kInvalidPublicKey = platform::Code::kInvalidPublicKey;
inline constexpr platform::Code kInvalidManifest = platform::Code::kInvalidManifest;  // canonicalization
inline constexpr platform::Code kInvalidSigningDomain = platform::Code::kInvalidSigningDomain;
inline constexpr platform::Code kInvalidPrivateKey = platform::Code::kInvalidPrivateKey;
inline constexpr platform::Code kInvalidSignatureEncoding = platform::Code::kInvalidSignatureEncoding;
inline constexpr platform::Code kSignatureMismatch = platform::Code::kSignatureMismatch;

// A refusal with its code around an inner error: a platform::Coded record
// of scope "identity", printed "identity: <code>: <inner message>".
zul::Error Failure(platform::Code code, zul::Error inner);
// The same with a plain inner message.
zul::Error Failure(platform::Code code, std::string message);

}  // namespace zul::identity

#endif  // ZUL_IDENTITY_ERROR_H_
