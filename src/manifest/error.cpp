/*
 * Wraps the message in a plain error, and that in a coded record of scope "manifest" carrying the
 * given code.
 */
#include "manifest/error.h"

namespace zul::manifest {

platform::Error Failure(platform::Code code, std::string msg) {
  return platform::errors::Make<platform::Coded>(code, std::string(), platform::errors::New(std::move(msg)),
                                                 "manifest");
}

}  // namespace zul::manifest
