// The identity package's error record and its codes.
#ifndef ZUL_IDENTITY_ERROR_H_
#define ZUL_IDENTITY_ERROR_H_

#include <string>
#include <string_view>

#include "platform/result.h"

namespace zul::identity {

inline constexpr std::string_view kKeyGenerationFailed = "KEY_GENERATION_FAILED";
inline constexpr std::string_view kInvalidPublicKey = "INVALID_PUBLIC_KEY";
inline constexpr std::string_view kInvalidManifest = "INVALID_MANIFEST";  // canonicalization
inline constexpr std::string_view kInvalidSigningDomain = "INVALID_SIGNING_DOMAIN";
inline constexpr std::string_view kInvalidPrivateKey = "INVALID_PRIVATE_KEY";
inline constexpr std::string_view kInvalidSignatureEncoding = "INVALID_SIGNATURE_ENCODING";
inline constexpr std::string_view kSignatureMismatch = "SIGNATURE_MISMATCH";

// A refusal with its code; printed "identity: <code>: <inner message>".
// Unwrapping gives the inner error.
class Error : public platform::ErrorNode {
 public:
  Error(std::string code, zul::Error err) : code_(std::move(code)), err_(std::move(err)) {}
  std::string message() const override;
  const zul::Error* cause() const override { return &err_; }
  const std::string& code() const { return code_; }
  const zul::Error& err() const { return err_; }

 private:
  std::string code_;
  zul::Error err_;
};

// An identity Error with code and a plain inner message.
zul::Error Failure(std::string_view code, std::string message);

// The code of the first identity Error in err's chain, or "" when there is
// none.
std::string Code(const zul::Error& err);

}  // namespace zul::identity

#endif  // ZUL_IDENTITY_ERROR_H_
