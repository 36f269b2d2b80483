// Coded: the one error record that carries a Code.
//
// It prints "CODE", "CODE: detail", or, without a detail, "CODE: " and its
// cause's text; a scope (the package or step that refused, "png",
// "manifest") stands before it as "scope: CODE...". errors::CodeOf finds the
// first Coded record of a chain.
#ifndef ZUL_PLATFORM_CODED_H_
#define ZUL_PLATFORM_CODED_H_

#include <optional>
#include <string>
#include <utility>

#include "platform/code.h"
#include "platform/result.h"

namespace zul::platform {

class Coded : public ErrorNode {
 public:
  Coded(Code code, std::string detail, Error cause = Error(), std::string scope = std::string())
      : code_(code), detail_(std::move(detail)), cause_(std::move(cause)), scope_(std::move(scope)) {}

  std::string message() const override;
  const Error* cause() const override { return cause_ ? &cause_ : nullptr; }

  Code code() const { return code_; }
  const std::string& detail() const { return detail_; }
  const std::string& scope() const { return scope_; }

 private:
  Code code_;
  std::string detail_;
  Error cause_;
  std::string scope_;
};

namespace errors {

// A Coded error with an optional detail: errors::WithCode(Code::kNotFound, "...").
Error WithCode(Code code, std::string detail = std::string());

// The code of the first Coded record in err's chain, if any.
std::optional<Code> CodeOf(const Error& err);

}  // namespace errors
}  // namespace zul::platform

#endif  // ZUL_PLATFORM_CODED_H_
