/*
 * Builds cartridge failures as coded records and holds the ordinary-PNG sentinel.
 */
#include "cartridge/error.h"

namespace zul::cartridge {

platform::Error Failure(platform::Code code, std::string_view op, std::string detail) {
  return platform::errors::Make<platform::Coded>(code, std::string(),
                                                 platform::errors::New(std::move(detail)), std::string(op));
}

const platform::Error& ErrOrdinaryPNG() {
  // Created once and never freed: every call returns the same object.
  static const platform::Error* const sentinel =
      new platform::Error(platform::errors::New("ordinary PNG without an zuLT chunk"));
  return *sentinel;
}

}  // namespace zul::cartridge
