/*
 * Maps a failure to its report code by trying the error kinds in a fixed order; the first kind
 * that matches gives the code.
 */
#include "evaluation/validation_error.h"

#include "cartridge/error.h"
#include "identity/error.h"
#include "manifest/error.h"

namespace zul::evaluation {

std::string errorCode(const Error& err) {
  if (const auto* v = errors::As<ValidationError>(err)) return v->code();
  if (errors::Is(err, cartridge::ErrOrdinaryPNG())) return "NOT_ZUL";
  if (const auto* c = errors::As<cartridge::Error>(err)) return c->code();
  if (const auto* m = errors::As<manifest::Error>(err)) return m->code();
  if (const auto* i = errors::As<identity::Error>(err)) return i->code();
  // Any other error, whatever its cause, is reported as IO_ERROR.
  return "IO_ERROR";
}

}  // namespace zul::evaluation
