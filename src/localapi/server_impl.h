// Internal: the state of a local server.
#ifndef ZUL_LOCALAPI_SERVER_IMPL_H_
#define ZUL_LOCALAPI_SERVER_IMPL_H_

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "browser/service.h"
#include "http/http.h"
#include "http/http_server.h"
#include "localapi/server.h"
#include "localapi/tickets.h"
#include "localapi/token.h"

namespace zul::localapi {

struct Server::Impl {
  std::shared_ptr<browser::Service> service;
  std::string host;  // "127.0.0.1" or "::1"
  int64_t port = 0;  // as requested; 0 lets the system choose
  // "http://" and the listening address; before Start, the requested one.
  // Written only by Start before any connection is served.
  std::string origin;
  Tokens tokens;
  Tickets tickets;  // locks itself
  // The one route table (routes.cpp), then what AddRoute added; fixed once
  // serving starts.
  std::vector<Route> routes;

  std::mutex mu;  // guards the fields below
  bool started = false;
  bool closed = false;  // shut down: never starts again
  std::unique_ptr<http::HTTPServer> http;
  std::unique_ptr<http::HTTPServer> stopping;  // shut down past its deadline; joined when the server goes

  // The envelope, then the route.
  void handle(http::Request& r, http::Response& w);
  void route(http::Request& r, http::Response& w);
  bool apiChecks(const http::Request& r, http::Response& w);
};

// The route table of a server: every path it answers, each handler bound to
// the narrow things it uses.
std::vector<Route> Routes(browser::Service& service, Tickets& tickets, const Tokens& tokens);

// The content policy of the interface page and its assets.
inline constexpr std::string_view kInterfacePolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "connect-src 'self'; object-src 'none'; base-uri 'none'; form-action 'self'; "
    "frame-src 'self'; frame-ancestors 'none'";

// A publication name reduced to "a"-"z", "0"-"9" and "-" for an export's
// file name; "cartridge" when nothing is left.
std::string safeFilename(std::string_view name);

}  // namespace zul::localapi

#endif  // ZUL_LOCALAPI_SERVER_IMPL_H_
