#include "uri/error.h"

namespace zul::uri {

const zul::Error& InvalidURI() {
  static const zul::Error e = errors::New("INVALID_URI");
  return e;
}

zul::Error Invalid(std::string detail) { return errors::Make<Error>(std::move(detail)); }

}  // namespace zul::uri
