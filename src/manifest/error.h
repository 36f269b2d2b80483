// The manifest package's error record and its classifier.
//
// Every refusal of the strict JSON reader and of the manifest rules is an
// Error with a stable upper-case code and an inner error that carries the
// message; it prints as "manifest: <code>: <message>".
#ifndef ZUL_MANIFEST_ERROR_H_
#define ZUL_MANIFEST_ERROR_H_

#include <string>
#include <string_view>

#include "platform/error.h"

namespace zul::manifest {

// Codes raised by this package.
inline constexpr std::string_view kInvalidManifest = "INVALID_MANIFEST";
inline constexpr std::string_view kLimitExceeded = "LIMIT_EXCEEDED";
inline constexpr std::string_view kInvalidInventory = "INVALID_INVENTORY";
inline constexpr std::string_view kIntegrityMismatch = "INTEGRITY_MISMATCH";
inline constexpr std::string_view kUnsupportedFormat = "UNSUPPORTED_FORMAT";
inline constexpr std::string_view kUnsupportedProtocol = "UNSUPPORTED_PROTOCOL";
inline constexpr std::string_view kUnsupportedProfile = "UNSUPPORTED_PROFILE";
inline constexpr std::string_view kUnsupportedFeature = "UNSUPPORTED_FEATURE";

class Error : public platform::ErrorNode {
 public:
  Error(std::string code, platform::Error err) : code_(std::move(code)), err_(std::move(err)) {}

  // "manifest: <code>: <inner message>"
  std::string message() const override;
  // Unwrapping yields the inner error.
  const platform::Error* cause() const override { return &err_; }

  const std::string& code() const { return code_; }
  const platform::Error& err() const { return err_; }

 private:
  std::string code_;
  platform::Error err_;
};

// A manifest Error with the given code and a plain inner message.
platform::Error Failure(std::string_view code, std::string msg);

// The code of the first manifest Error in err's chain, or "INVALID_MANIFEST"
// when the chain holds none.
std::string Code(const platform::Error& err);

}  // namespace zul::manifest

#endif  // ZUL_MANIFEST_ERROR_H_
