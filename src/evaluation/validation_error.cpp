#include "evaluation/validation_error.h"

#include "cartridge/error.h"

namespace zul::evaluation {

Code errorCode(const Error& err) {
  if (const auto* v = errors::As<ValidationError>(err)) return v->code();
  if (errors::Is(err, cartridge::ErrOrdinaryPNG())) return Code::kNotZul;
  return errors::CodeOf(err).value_or(Code::kIOError);
}

}  // namespace zul::evaluation
