/*
 * Builds the shared INVALID_URI value once, and wraps each refusal's detail around that one value.
 */
#include "uri/error.h"

namespace zul::uri {

const zul::Error& InvalidURI() {
  static const zul::Error e = errors::WithCode(Code::kInvalidURI);
  return e;
}

zul::Error Invalid(std::string detail) {
  return errors::Make<platform::Coded>(Code::kInvalidURI, std::move(detail), InvalidURI());
}

}  // namespace zul::uri
