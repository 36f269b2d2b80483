// The cartridge package's error record, its codes and its classifier.
//
// Every refusal of the container, cover, payload and path rules is an Error
// with a stable upper-case code, the operation that refused ("png", "cover"
// or "zip") and the underlying error that carries the detail. It prints as
// "<op>: <code>: <detail>", for example
//   png: LIMIT_EXCEEDED: file exceeds 2097152 bytes
// The one failure without a code is the ordinary-PNG sentinel below.
#ifndef ZUL_CARTRIDGE_ERROR_H_
#define ZUL_CARTRIDGE_ERROR_H_

#include <string>
#include <string_view>

#include "platform/result.h"

namespace zul::cartridge {

// Codes of the cartridge package.
inline constexpr std::string_view kNotPNG = "NOT_PNG";                // the PNG signature is missing
inline constexpr std::string_view kInvalidPNG = "INVALID_PNG";        // malformed header or image data
inline constexpr std::string_view kInvalidChunk = "INVALID_CHUNK";    // chunk framing, types, order, zuLT
inline constexpr std::string_view kLimitExceeded = "LIMIT_EXCEEDED";  // a size, count or dimension limit
inline constexpr std::string_view kInvalidZIP = "INVALID_ZIP";        // the payload breaks the ZIP profile
inline constexpr std::string_view kInvalidPath = "INVALID_PATH";      // a payload name breaks the path rule
// Classifications that no Error carries; Code returns them.
inline constexpr std::string_view kNotZul = "NOT_ZUL";    // an ordinary PNG without a payload
inline constexpr std::string_view kIOError = "IO_ERROR";  // anything else (file system, ...)

// Operations named in an Error.
inline constexpr std::string_view kOpPNG = "png";      // the container
inline constexpr std::string_view kOpCover = "cover";  // cover normalization
inline constexpr std::string_view kOpZIP = "zip";      // the payload

class Error : public platform::ErrorNode {
 public:
  Error(std::string code, std::string op, platform::Error err)
      : code_(std::move(code)), op_(std::move(op)), err_(std::move(err)) {}

  // "<op>: <code>: <detail>", or "<op>: <code>" without an underlying error.
  std::string message() const override;
  // Unwrapping yields the underlying error.
  const platform::Error* cause() const override { return err_ ? &err_ : nullptr; }

  const std::string& code() const { return code_; }
  const std::string& op() const { return op_; }
  const platform::Error& err() const { return err_; }

 private:
  std::string code_;
  std::string op_;
  platform::Error err_;
};

// A cartridge Error with the given code and op and a plain underlying message.
platform::Error Failure(std::string_view code, std::string_view op, std::string detail);

// The ordinary-PNG sentinel: a structurally sound PNG that carries no zuLT
// chunk. It has no code; ParsePNG returns this very value (never a wrapped
// copy). Compare with errors::Is(err, ErrOrdinaryPNG()).
const platform::Error& ErrOrdinaryPNG();

// Classifies any error: the code of the first cartridge Error in its chain;
// else "NOT_ZUL" when the chain holds the ordinary-PNG sentinel; else
// "IO_ERROR".
std::string Code(const platform::Error& err);

}  // namespace zul::cartridge

#endif  // ZUL_CARTRIDGE_ERROR_H_
