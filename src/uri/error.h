// The address error: every refusal of the address grammar.
#ifndef ZUL_URI_ERROR_H_
#define ZUL_URI_ERROR_H_

#include <string>

#include "platform/result.h"

namespace zul::uri {

// The shared error value "INVALID_URI". Every address Error unwraps to it,
// so callers test for a refused address with errors::Is(err, InvalidURI()).
const zul::Error& InvalidURI();

// A refused address or reference; printed "INVALID_URI: " and the detail.
class Error : public platform::ErrorNode {
 public:
  explicit Error(std::string detail) : detail_(std::move(detail)) {}
  std::string message() const override { return "INVALID_URI: " + detail_; }
  const zul::Error* cause() const override { return &InvalidURI(); }
  const std::string& detail() const { return detail_; }

 private:
  std::string detail_;
};

// An address Error with detail.
zul::Error Invalid(std::string detail);

}  // namespace zul::uri

#endif  // ZUL_URI_ERROR_H_
