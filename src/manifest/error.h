// The manifest package's codes and the failures it builds.
//
// Every refusal of the strict JSON reader and of the manifest rules is a
// coded record with an inner error that carries the message; it prints as
// "manifest: <code>: <message>".
#ifndef ZUL_MANIFEST_ERROR_H_
#define ZUL_MANIFEST_ERROR_H_

#include <string>
#include <string_view>

#include "platform/coded.h"

namespace zul::manifest {

// Codes raised by this package.
inline constexpr platform::Code kInvalidManifest = platform::Code::kInvalidManifest;
inline constexpr platform::Code kLimitExceeded = platform::Code::kLimitExceeded;
inline constexpr platform::Code kInvalidInventory = platform::Code::kInvalidInventory;
inline constexpr platform::Code kIntegrityMismatch = platform::Code::kIntegrityMismatch;
inline constexpr platform::Code kUnsupportedFormat = platform::Code::kUnsupportedFormat;
inline constexpr platform::Code kUnsupportedProtocol = platform::Code::kUnsupportedProtocol;
inline constexpr platform::Code kUnsupportedProfile = platform::Code::kUnsupportedProfile;
inline constexpr platform::Code kUnsupportedFeature = platform::Code::kUnsupportedFeature;

// A refusal with the given code and a plain inner message: a platform::Coded
// record of scope "manifest" whose cause is the message.
platform::Error Failure(platform::Code code, std::string msg);

}  // namespace zul::manifest

#endif  // ZUL_MANIFEST_ERROR_H_
