// ValidationError: a cartridge refused by evaluation, and the code of any
// evaluation failure.
#ifndef ZUL_EVALUATION_VALIDATION_ERROR_H_
#define ZUL_EVALUATION_VALIDATION_ERROR_H_

#include <string>

#include "platform/result.h"

namespace zul::evaluation {

class ValidationError : public platform::ErrorNode {
 public:
  ValidationError(std::string code, std::string detail) : code_(std::move(code)), detail_(std::move(detail)) {}
  // The code, then ": " and the detail when there is one.
  std::string message() const override { return detail_.empty() ? code_ : code_ + ": " + detail_; }
  const std::string& code() const { return code_; }
  const std::string& detail() const { return detail_; }

 private:
  std::string code_;
  std::string detail_;
};

// The report code of a failure: a ValidationError's code; "NOT_ZUL" for an
// ordinary PNG; else the code of the first cartridge, manifest or identity
// error in the chain, in that order of preference; else "IO_ERROR".
std::string errorCode(const Error& err);

}  // namespace zul::evaluation

#endif  // ZUL_EVALUATION_VALIDATION_ERROR_H_
