// The cartridge package's codes and the failures it builds.
//
// Every refusal of the container, cover, payload and path rules is a
// platform::Coded record with a stable code, the operation that refused
// ("png", "cover" or "zip") as its scope and the underlying error that
// carries the detail as its cause. It prints as "<op>: <code>: <detail>",
// for example
//   png: LIMIT_EXCEEDED: file exceeds 2097152 bytes
// The one failure without a code is the ordinary-PNG sentinel below.
#ifndef ZUL_CARTRIDGE_ERROR_H_
#define ZUL_CARTRIDGE_ERROR_H_

#include <string>
#include <string_view>

#include "platform/coded.h"

namespace zul::cartridge {

// Codes of the cartridge package.
inline constexpr platform::Code kNotPNG = platform::Code::kNotPNG;                // the PNG signature is missing
inline constexpr platform::Code kInvalidPNG = platform::Code::kInvalidPNG;        // malformed header or image data
inline constexpr platform::Code kInvalidChunk = platform::Code::kInvalidChunk;    // chunk framing, types, order, zuLT
inline constexpr platform::Code kLimitExceeded = platform::Code::kLimitExceeded;  // a size, count or dimension limit
inline constexpr platform::Code kInvalidZIP = platform::Code::kInvalidZIP;        // the payload breaks the ZIP profile
inline constexpr platform::Code kInvalidPath = platform::Code::kInvalidPath;      // a payload name breaks the path rule

// Operations named in an Error.
inline constexpr std::string_view kOpPNG = "png";      // the container
inline constexpr std::string_view kOpCover = "cover";  // cover normalization
inline constexpr std::string_view kOpZIP = "zip";      // the payload

// A cartridge Error with the given code and op (the record's scope) and a
// plain underlying message.
platform::Error Failure(platform::Code code, std::string_view op, std::string detail);

// The ordinary-PNG sentinel: a structurally sound PNG that carries no zuLT
// chunk. It has no code; ParsePNG returns this very value (never a wrapped
// copy). Compare with errors::Is(err, ErrOrdinaryPNG()).
const platform::Error& ErrOrdinaryPNG();

}  // namespace zul::cartridge

#endif  // ZUL_CARTRIDGE_ERROR_H_
