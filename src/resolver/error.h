// The resolver's error record and CodeOf, the classifier that turns a
// failure of any layer into one stable code.
#ifndef ZUL_RESOLVER_ERROR_H_
#define ZUL_RESOLVER_ERROR_H_

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <utility>

#include "platform/coded.h"

namespace zul::resolver {

// A resolution failure: one stable code and a human detail, printed as the
// code alone when the detail is empty, else "code: detail". It is a type of
// its own because only a resolution's failure gives the commands an exit
// status by its code (3 or 4); a library failure met elsewhere exits 1.
class Error : public platform::Coded {
 public:
  Error(Code code, std::string detail) : Coded(code, std::move(detail)) {}
};

// What a domain's index presented for a first association: the review a
// user is shown before accepting it.
struct FirstUseReview {
  std::string domain;
  std::string public_key;
  int64_t sequence = 0;
  std::string payload_hash;  // lower-case hex SHA-256 of the canonical payload
};

// The refusal of a first association (code TOFU_REQUIRED), carrying what
// was presented so that every caller can show it and accept exactly it.
class FirstUseRequired : public Error {
 public:
  FirstUseRequired(std::string detail, FirstUseReview review)
      : Error(Code::kTofuRequired, std::move(detail)), review_(std::move(review)) {}
  const FirstUseReview& review() const { return review_; }

 private:
  FirstUseReview review_;
};

// A resolver error with a formatted detail.
template <class... Args>
zul::Error errorf(Code code, fmt::format_string<Args...> format, Args&&... args) {
  return errors::Make<Error>(code, fmt::format(format, std::forward<Args>(args)...));
}

// A resolver error without detail.
inline zul::Error failure(Code code) { return errors::Make<Error>(code, std::string()); }

// The stable code of any failure. The first matching rule decides: a coded
// record in the chain (the resolver's own errors, the address, index and
// library kinds and the library's expectation failures, the evaluation's
// and the cartridge's refusals); an HTTP 404 or 410; the transport's kinds,
// policy first; a file of the library that could not be read or written
// (IO_ERROR); else NETWORK_ERROR.
Code CodeOf(const zul::Error& err);

// A lower layer's failure as a resolver error: its code and its message.
zul::Error wrap(const zul::Error& err);

}  // namespace zul::resolver

#endif  // ZUL_RESOLVER_ERROR_H_
