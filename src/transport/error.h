// The transport's error record and its kinds.
//
// Every refusal of a fetch is an Error with a kind, the step that failed and
// the cause. It prints as "<op>: <kind>: <cause>", for example
//   validate destination: NETWORK_POLICY: non-public literal address 10.1.2.3
// An Error matches its kind and everything its cause matches, so a policy
// refusal met while connecting, which reaches the caller inside a
// NETWORK_ERROR, matches both NETWORK_ERROR and NETWORK_POLICY.
#ifndef ZUL_TRANSPORT_ERROR_H_
#define ZUL_TRANSPORT_ERROR_H_

#include <string>
#include <string_view>

#include "platform/result.h"

namespace zul::transport {

// The kinds: shared error values whose text is the code.
const platform::Error& OfflineMiss();                  // "OFFLINE_MISS": the client is offline
const platform::Error& Canceled();                     // "CANCELED": the caller's context ended
const platform::Error& Timeout();                      // "TIMEOUT": a deadline or a connection timeout
const platform::Error& NetworkPolicy();                // "NETWORK_POLICY": refused by policy
const platform::Error& RedirectNotSupported();         // "REDIRECT_NOT_SUPPORTED": a 3xx answer
const platform::Error& HTTPStatus();                   // "HTTP_STATUS": any other status than 200
const platform::Error& ContentEncodingNotSupported();  // "CONTENT_ENCODING_NOT_SUPPORTED"
const platform::Error& ResponseTooLarge();             // "RESPONSE_TOO_LARGE": over the budget
const platform::Error& TLSError();                     // "TLS_ERROR": certificates, records, plain HTTP
const platform::Error& NetworkError();                 // "NETWORK_ERROR": every other transport failure

// The steps named in an Error.
inline constexpr std::string_view kOpGet = "GET";
inline constexpr std::string_view kOpValidateDestination = "validate destination";
inline constexpr std::string_view kOpAcquire = "acquire origin budget";
inline constexpr std::string_view kOpDial = "dial";
inline constexpr std::string_view kOpValidateDNS = "validate DNS";

class Error : public platform::ErrorNode {
 public:
  Error(platform::Error kind, std::string op, platform::Error err, int status = 0)
      : kind_(std::move(kind)), op_(std::move(op)), err_(std::move(err)), status_(status) {}

  std::string message() const override;
  // Unwrapping yields the cause.
  const platform::Error* cause() const override { return err_ ? &err_ : nullptr; }
  // An Error also matches its kind.
  bool is(const platform::Error& target) const override;

  const platform::Error& kind() const { return kind_; }
  const std::string& op() const { return op_; }
  const platform::Error& err() const { return err_; }
  // The HTTP status for HTTP_STATUS, else 0.
  int status() const { return status_; }

 private:
  platform::Error kind_;
  std::string op_;
  platform::Error err_;
  int status_;
};

// An Error of the given kind and op around cause.
platform::Error Failure(const platform::Error& kind, std::string_view op, platform::Error cause,
                        int status = 0);
// The same with a plain message as the cause.
platform::Error Failure(const platform::Error& kind, std::string_view op, std::string detail, int status = 0);

// The Status of the first Error in err's chain; 0 when there is none.
int StatusCode(const platform::Error& err);

}  // namespace zul::transport

#endif  // ZUL_TRANSPORT_ERROR_H_
