/*
 * Builds coded failures of scope "identity" around an inner error or a plain message.
 */
#include "identity/error.h"

namespace zul::identity {

zul::Error Failure(platform::Code code, zul::Error inner) {
  return errors::Make<platform::Coded>(code, std::string(), std::move(inner), "identity");
}

zul::Error Failure(platform::Code code, std::string message) {
  return Failure(code, errors::New(std::move(message)));
}

}  // namespace zul::identity
