// Internal: the plain HTTP/1.1 server under the local server. It knows
// nothing of routes: every request head that parses is handed, with a
// streaming body, to one handler on a thread of its own, and the handler's
// Response is written back.
//
// Connections run on a small Asio pool; handlers run on a separate pool of
// threads that grows with the requests in flight (at most one per
// connection), so a handler that blocks for long (an open resolving over
// the network) never holds other requests up. Each connection holds at most
// one request head (16 KiB) and one read buffer, and connections are
// capped, so memory stays bounded under many clients.
#ifndef ZUL_HTTP_HTTP_SERVER_H_
#define ZUL_HTTP_HTTP_SERVER_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "http/http.h"
#include "platform/context.h"
#include "platform/result.h"

namespace zul::http {

struct HTTPLimits {
  size_t header_bytes = 16384;                    // request line and header fields
  std::chrono::milliseconds header_read{5000};    // from the first byte to the end of the head
  std::chrono::milliseconds request_read{35000};  // from the first byte to the end of the body
  std::chrono::milliseconds write{60000};         // from the end of the head to the end of the response
  std::chrono::milliseconds idle{60000};          // between requests on a kept-alive connection
  size_t max_connections = 2048;                  // further clients wait in the listen queue
};

class HTTPServer {
 public:
  // Listens on host ("127.0.0.1" or "::1") and port; handler answers every
  // request once Serve has been called.
  static Result<std::unique_ptr<HTTPServer>> Listen(const std::string& host, int64_t port, Handler handler,
                                                    HTTPLimits limits = {});
  ~HTTPServer();

  // "host:port" as the system reports the listener (IPv6 in brackets).
  std::string Address() const;
  // Begins accepting and serving in background threads.
  void Serve();
  // Stops accepting, closes idle connections and lets requests in flight
  // finish until ctx ends; then cuts them off (their contexts end, their
  // connections close) and fails. Safe to call once.
  Status Shutdown(const platform::Context& ctx);

  struct State;

 private:
  HTTPServer() = default;
  std::shared_ptr<State> state_;
};

}  // namespace zul::http

#endif  // ZUL_HTTP_HTTP_SERVER_H_
