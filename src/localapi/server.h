// The local server: the only door to the browser service. A plain HTTP
// server bound to a loopback address that checks every request's envelope
// (Host, Origin, fetch metadata, session and CSRF tokens) and then answers
// from one route table: the embedded interface, the JSON operations under
// "/api/", and page content, covers and exports through short-lived
// tickets.
#ifndef ZUL_LOCALAPI_SERVER_H_
#define ZUL_LOCALAPI_SERVER_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "browser/service.h"
#include "http/http.h"
#include "platform/context.h"
#include "platform/result.h"
#include "storage/library.h"

namespace zul::localapi {

// One entry of the route table: the exact path, the one method it answers
// (empty: any method, unchecked) and its handler.
struct Route {
  std::string path;
  std::string method;
  http::Handler handle;
};

class Server {
 public:
  // A server for the library on host ("" means "127.0.0.1"; only
  // "127.0.0.1" and "::1" are accepted) and port (0 to 65,535; 0 lets the
  // system choose), with fresh session and CSRF tokens, a new service and
  // the route table.
  static Result<std::unique_ptr<Server>> New(std::shared_ptr<storage::Library> library, std::string host,
                                             int64_t port);
  // The same for a service made by the caller (a preview's, which has no
  // library).
  static Result<std::unique_ptr<Server>> New(std::shared_ptr<browser::Service> service, std::string host,
                                             int64_t port);
  ~Server();

  // Adds a route after the table's, before Start (tests and benchmarks).
  // Every handler runs on a thread of its own per request and may block:
  // r.Ctx() ends at the request's answer deadline (60 s after its head) or
  // when Shutdown runs out of time; r.ReadBody streams the body from the
  // connection (never buffered by the server) until 35 s after the request
  // began. A body left partly unread ends the connection after the answer.
  void AddRoute(Route route);
  // Listens and serves in the background; returns at once. A second call
  // fails with "server already started".
  Status Start();
  // Stops a started server: open requests may finish until ctx ends.
  Status Shutdown(const platform::Context& ctx);

  std::string Origin() const;        // "http://127.0.0.1:PORT"
  std::string SessionToken() const;  // 64 lower-case hex digits
  std::string CSRFToken() const;
  std::string URL() const;  // the origin, "/?session=" and the session token

  // Issues a ticket of kind ("content", "cover", "export") and returns its
  // link; the empty text when the random source fails.
  std::string ticketURL(std::string_view kind, std::string_view hash, std::string_view file);

  browser::Service& service();

  // Answers one request as a connection does: the envelope, then the route.
  // Connections call it from their handler threads; tests and fuzz targets
  // drive it without a socket.
  void Handle(http::Request& r, http::Response& w);
  // Answers a request that has passed the envelope: the route table alone.
  void Dispatch(http::Request& r, http::Response& w);
  // The clock that tickets are issued and checked by; tests move it.
  void SetClock(std::function<std::chrono::steady_clock::time_point()> now);

 private:
  Server() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zul::localapi

#endif  // ZUL_LOCALAPI_SERVER_H_
