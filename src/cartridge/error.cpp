#include "cartridge/error.h"

namespace zul::cartridge {

std::string Error::message() const {
  std::string text = op_ + ": " + code_;
  if (err_) text += ": " + err_.message();
  return text;
}

platform::Error Failure(std::string_view code, std::string_view op, std::string detail) {
  return platform::errors::Make<Error>(std::string(code), std::string(op),
                                       platform::errors::New(std::move(detail)));
}

const platform::Error& ErrOrdinaryPNG() {
  static const platform::Error* const sentinel =
      new platform::Error(platform::errors::New("ordinary PNG without an zuLT chunk"));
  return *sentinel;
}

std::string Code(const platform::Error& err) {
  if (const Error* e = platform::errors::As<Error>(err)) return e->code();
  if (platform::errors::Is(err, ErrOrdinaryPNG())) return std::string(kNotZul);
  return std::string(kIOError);
}

}  // namespace zul::cartridge
