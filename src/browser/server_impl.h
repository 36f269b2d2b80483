// Internal: the state of a local server and the handlers behind its routes.
#ifndef ZUL_BROWSER_SERVER_IMPL_H_
#define ZUL_BROWSER_SERVER_IMPL_H_

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "http/http.h"
#include "http/http_server.h"
#include "browser/page_cache.h"
#include "browser/server.h"
#include "browser/service.h"
#include "browser/tickets.h"
#include "platform/fs.h"

namespace zul::browser {

struct Server::Impl {
  std::shared_ptr<Service> service;
  std::string host;  // "127.0.0.1" or "::1"
  int64_t port = 0;  // as requested; 0 lets the system choose
  // "http://" and the listening address; before Start, the requested one.
  // Written only by Start before any connection is served.
  std::string origin;
  std::string session;
  std::string csrf;
  APIHandler api;  // installed before Start
  // The library's root, through which object files are looked at without
  // following links; without it every page is rendered afresh.
  std::optional<platform::Directory> root;
  PageCache pages;  // locks itself

  std::mutex mu;  // guards the fields below
  bool started = false;
  bool closed = false;  // shut down: never starts again
  TicketTable tickets;
  std::function<TicketClock::time_point()> clock = [] { return TicketClock::now(); };
  std::unique_ptr<http::HTTPServer> http;
  std::unique_ptr<http::HTTPServer> stopping;  // shut down past its deadline; joined when the server goes

  // The envelope and the routes.
  void handle(Server& server, http::Request& r, http::Response& w);
  void serveInterface(const http::Request& r, http::Response& w);
  void serveTicket(const http::Request& r, http::Response& w);
  void serveContent(const Ticket& ticket, http::Response& w);
  bool apiChecks(const http::Request& r, http::Response& w);
};

// The content policy of the interface page and its assets.
inline constexpr std::string_view kInterfacePolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "connect-src 'self'; object-src 'none'; base-uri 'none'; form-action 'self'; "
    "frame-src 'self'; frame-ancestors 'none'";

// A publication name reduced to "a"-"z", "0"-"9" and "-" for an export's
// file name; "cartridge" when nothing is left.
std::string safeFilename(std::string_view name);

}  // namespace zul::browser

#endif  // ZUL_BROWSER_SERVER_IMPL_H_
