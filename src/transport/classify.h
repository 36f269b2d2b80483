// Classification of a failed send or read into the transport's kinds.
#ifndef ZUL_TRANSPORT_CLASSIFY_H_
#define ZUL_TRANSPORT_CLASSIFY_H_

#include "platform/context.h"
#include "platform/result.h"

namespace zul::transport {

// What the connection itself reported.
enum class Failed {
  kOther,    // any other transport failure
  kTimeout,  // the connection, the handshake or the wait for headers timed out
  kTLS,      // certificate, host name or record header errors, or plain HTTP
};

// In this order: the caller's context ended (TIMEOUT by its deadline, else
// CANCELED, with the context's error); the fetch's own timeout passed
// (TIMEOUT); the connection timed out (TIMEOUT); a TLS failure (TLS_ERROR);
// anything else (NETWORK_ERROR). The op is "GET"; cause is kept otherwise.
platform::Error classify(const platform::Context& caller, const platform::Context& fetch,
                         platform::Error cause, Failed how);

}  // namespace zul::transport

#endif  // ZUL_TRANSPORT_CLASSIFY_H_
