/*
 * Renders a Coded record's text and gives the errors helpers that make one and read its code back
 * from a chain.
 */
#include "platform/coded.h"

namespace zul::platform {

std::string Coded::message() const {
  std::string text = scope_.empty() ? std::string() : scope_ + ": ";
  text += CodeName(code_);
  if (!detail_.empty()) {
    text += ": " + detail_;
  } else if (cause_) {
    text += ": " + cause_.message();
  }
  return text;
}

namespace errors {

Error WithCode(Code code, std::string detail) { return Make<platform::Coded>(code, std::move(detail)); }

std::optional<Code> CodeOf(const Error& err) {
  if (const auto* coded = As<platform::Coded>(err)) return coded->code();
  return std::nullopt;
}

}  // namespace errors
}  // namespace zul::platform
