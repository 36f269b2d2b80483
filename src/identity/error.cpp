#include "identity/error.h"

#include <fmt/format.h>

namespace zul::identity {

std::string Error::message() const { return fmt::format("identity: {}: {}", code_, err_.message()); }

zul::Error Failure(std::string_view code, std::string message) {
  return errors::Make<Error>(std::string(code), errors::New(std::move(message)));
}

std::string Code(const zul::Error& err) {
  const Error* e = errors::As<Error>(err);
  return e != nullptr ? e->code() : std::string();
}

}  // namespace zul::identity
