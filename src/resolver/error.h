// The resolver's error record and Code, the classifier that turns a failure
// of any layer into one stable code.
#ifndef ZUL_RESOLVER_ERROR_H_
#define ZUL_RESOLVER_ERROR_H_

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <utility>

#include "platform/result.h"

namespace zul::resolver {

// A resolution failure: one stable upper-case code and a human detail. Its
// message is the code alone when the detail is empty, else "code: detail".
class Error : public platform::ErrorNode {
 public:
  Error(std::string code, std::string detail) : code_(std::move(code)), detail_(std::move(detail)) {}
  std::string message() const override { return detail_.empty() ? code_ : code_ + ": " + detail_; }
  const std::string& code() const { return code_; }
  const std::string& detail() const { return detail_; }

 private:
  std::string code_;
  std::string detail_;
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
      : Error("TOFU_REQUIRED", std::move(detail)), review_(std::move(review)) {}
  const FirstUseReview& review() const { return review_; }

 private:
  FirstUseReview review_;
};

// A resolver error with a formatted detail.
template <class... Args>
zul::Error errorf(std::string code, fmt::format_string<Args...> format, Args&&... args) {
  return errors::Make<Error>(std::move(code), fmt::format(format, std::forward<Args>(args)...));
}

// A resolver error without detail.
inline zul::Error errorCode(std::string code) { return errors::Make<Error>(std::move(code), std::string()); }

// The stable code of any failure; empty for no error. The first matching
// rule decides: a resolver Error in the chain; the address and index
// parsers' errors; the library's error kinds; transport errors (404 and 410
// first); a cartridge validation error; a code text inside the message;
// else "NETWORK_ERROR".
std::string Code(const zul::Error& err);

// A lower layer's failure as a resolver error: its Code and its message.
zul::Error wrap(const zul::Error& err);

}  // namespace zul::resolver

#endif  // ZUL_RESOLVER_ERROR_H_
