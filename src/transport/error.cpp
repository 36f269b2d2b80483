/*
 * Defines each transport error kind as one shared error value, and builds the Error records that
 * wrap a cause with a kind, a step and a status.
 */
#include "transport/error.h"

namespace zul::transport {

// The static is built on the first call, so every later call returns the same object.
#define ZUL_TRANSPORT_KIND(fn, code)                    \
  const platform::Error& fn() {                         \
    static const platform::Error e = errors::New(code); \
    return e;                                           \
  }

ZUL_TRANSPORT_KIND(OfflineMiss, "OFFLINE_MISS")
ZUL_TRANSPORT_KIND(Canceled, "CANCELED")
ZUL_TRANSPORT_KIND(Timeout, "TIMEOUT")
ZUL_TRANSPORT_KIND(NetworkPolicy, "NETWORK_POLICY")
ZUL_TRANSPORT_KIND(RedirectNotSupported, "REDIRECT_NOT_SUPPORTED")
ZUL_TRANSPORT_KIND(HTTPStatus, "HTTP_STATUS")
ZUL_TRANSPORT_KIND(ContentEncodingNotSupported, "CONTENT_ENCODING_NOT_SUPPORTED")
ZUL_TRANSPORT_KIND(ResponseTooLarge, "RESPONSE_TOO_LARGE")
ZUL_TRANSPORT_KIND(TLSError, "TLS_ERROR")
ZUL_TRANSPORT_KIND(NetworkError, "NETWORK_ERROR")

#undef ZUL_TRANSPORT_KIND

std::string Error::message() const { return op_ + ": " + kind_.message() + ": " + err_.message(); }

// Compares the kind's node with the target's node; the error's cause is not looked at here.
bool Error::is(const platform::Error& target) const { return kind_.node() == target.node(); }

platform::Error Failure(const platform::Error& kind, std::string_view op, platform::Error cause, int status) {
  return errors::Make<Error>(kind, std::string(op), std::move(cause), status);
}

// The detail text becomes a fresh plain error, which is used as the cause.
platform::Error Failure(const platform::Error& kind, std::string_view op, std::string detail, int status) {
  return Failure(kind, op, errors::New(std::move(detail)), status);
}

// Gives 0 when errors::As finds no transport Error in err.
int StatusCode(const platform::Error& err) {
  const Error* e = errors::As<Error>(err);
  return e ? e->status() : 0;
}

}  // namespace zul::transport
