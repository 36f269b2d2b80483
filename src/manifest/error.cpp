#include "manifest/error.h"

namespace zul::manifest {

std::string Error::message() const { return "manifest: " + code_ + ": " + err_.message(); }

platform::Error Failure(std::string_view code, std::string msg) {
  return platform::errors::Make<Error>(std::string(code), platform::errors::New(std::move(msg)));
}

std::string Code(const platform::Error& err) {
  if (const Error* e = platform::errors::As<Error>(err)) return e->code();
  return std::string(kInvalidManifest);
}

}  // namespace zul::manifest
