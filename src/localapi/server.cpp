/*
 * Runs the local browser's HTTP server on a loopback address and checks every request before it
 * reaches a route. New checks the host, port and service, draws fresh session and CSRF tokens, and
 * builds the route table against the heap-held Impl. Start then listens, serves, and replaces the
 * origin with the listener's real address. Each request passes through Impl::handle, which sets
 * protective headers, checks Host and Origin against that origin, and applies apiChecks to "/api/"
 * paths before route() picks the handler. Shutdown and the destructor take the HTTP server out
 * under mu before stopping it.
 */
#include "localapi/server.h"

#include <string>
#include <utility>

#include "localapi/server_impl.h"
#include "platform/url.h"

namespace zul::localapi {
namespace {

constexpr std::string_view kAPIPrefix = "/api/";
constexpr std::string_view kAPIPolicy = "default-src 'none'; frame-ancestors 'none'; base-uri 'none'";

bool isAPI(std::string_view path) { return path.substr(0, kAPIPrefix.size()) == kAPIPrefix; }

}  // namespace

Result<std::unique_ptr<Server>> Server::New(std::shared_ptr<storage::Library> library, std::string host,
                                            int64_t port) {
  // A null library is refused here, before it is wrapped in a service.
  if (!library) return Fail("library is required");
  return New(browser::New(std::move(library)), std::move(host), port);
}

Result<std::unique_ptr<Server>> Server::New(std::shared_ptr<browser::Service> service, std::string host,
                                            int64_t port) {
  if (host.empty()) host = "127.0.0.1";
  // Only the two literal loopback addresses pass. A name such as "localhost" is refused.
  if (host != "127.0.0.1" && host != "::1") return Fail("local browser may bind only to loopback");
  if (port < 0 || port > 65535) return Fail("invalid port");
  if (!service) return Fail("service is required");
  auto impl = std::make_unique<Impl>();
  ZUL_ASSIGN_OR_RETURN(impl->tokens.session, randomToken());
  ZUL_ASSIGN_OR_RETURN(impl->tokens.csrf, randomToken());
  impl->service = std::move(service);
  // This origin is provisional: with port 0 it reads ":0" until Start swaps in the bound address.
  impl->origin = "http://" + platform::JoinHostPort(host, std::to_string(port));
  impl->tickets.SetOrigin(impl->origin);
  impl->host = std::move(host);
  impl->port = port;
  // The routes hold pointers into *impl. Because impl is heap-allocated, those pointers stay valid
  // when impl moves into the server.
  impl->routes = Routes(*impl->service, impl->tickets, impl->tokens);
  std::unique_ptr<Server> server(new Server());
  server->impl_ = std::move(impl);
  return server;
}

Server::~Server() {
  // A server dropped while serving stops at once; its handlers have
  // returned before the state they use goes away.
  if (impl_) {
    std::unique_ptr<http::HTTPServer> http, stopping;
    {
      std::lock_guard<std::mutex> lock(impl_->mu);
      http = std::move(impl_->http);
      stopping = std::move(impl_->stopping);
    }
    // A zero timeout gives requests still in flight no grace period.
    if (http) (void)http->Shutdown(platform::Context::WithTimeout(std::chrono::milliseconds(0)));
  }
}

// The route is appended after the built-in table, and route() takes the first path match, so a
// path that table already lists is never reached this way.
void Server::AddRoute(struct Route route) { impl_->routes.push_back(std::move(route)); }

Status Server::Start() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  // A server can be started only once. After Shutdown it stays closed.
  if (impl_->started) return Fail("server already started");
  if (impl_->closed) return Fail("server closed");
  ZUL_ASSIGN_OR_RETURN(impl_->http,
                       http::HTTPServer::Listen(impl_->host, impl_->port,
                                                [this](http::Request& r, http::Response& w) { Handle(r, w); }));
  // From here on, tickets and the Host check use this bound address.
  impl_->origin = "http://" + impl_->http->Address();
  impl_->tickets.SetOrigin(impl_->origin);
  impl_->started = true;
  impl_->http->Serve();
  return {};
}

Status Server::Shutdown(const platform::Context& ctx) {
  std::unique_ptr<http::HTTPServer> http;
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    // Before Start this succeeds without doing anything, and so does a second Shutdown.
    if (!impl_->started) return {};
    impl_->started = false;
    impl_->closed = true;
    http = std::move(impl_->http);
  }
  Status stopped = http->Shutdown(ctx);
  if (!stopped) {
    // The cut-off handlers may still be returning; they are waited for
    // when the server goes, not here, so Shutdown keeps to its deadline.
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->stopping = std::move(http);
  }
  return stopped;
}

std::string Server::Origin() const { return impl_->origin; }
std::string Server::SessionToken() const { return impl_->tokens.session; }
std::string Server::CSRFToken() const { return impl_->tokens.csrf; }
// The entry address carries the session token as a query parameter.
std::string Server::URL() const { return impl_->origin + "/?session=" + impl_->tokens.session; }
browser::Service& Server::service() { return *impl_->service; }

void Server::SetClock(std::function<TicketClock::time_point()> now) { impl_->tickets.SetClock(std::move(now)); }

std::string Server::ticketURL(std::string_view kind, std::string_view hash, std::string_view file) {
  return impl_->tickets.URL(kind, hash, file);
}

void Server::Handle(http::Request& r, http::Response& w) { impl_->handle(r, w); }

void Server::Dispatch(http::Request& r, http::Response& w) { impl_->route(r, w); }

void Server::Impl::handle(http::Request& r, http::Response& w) {
  // These headers are set first, so rejected requests carry them too.
  w.Set("X-Content-Type-Options", "nosniff");
  w.Set("Referrer-Policy", "no-referrer");
  w.Set("Cross-Origin-Resource-Policy", "same-origin");
  std::string_view own = std::string_view(origin).substr(std::string_view("http://").size());
  if (r.Header("Host") != own) return http::writeError(w, 403, Code::kHostRejected, "invalid local Host");
  // A present Origin, even an empty one or two joined, must be exactly ours.
  if (r.HasHeader("Origin") && r.Header("Origin") != origin) {
    return http::writeError(w, 403, Code::kOriginRejected, "cross-origin request rejected");
  }
  if (isAPI(r.Path()) && !apiChecks(r, w)) return;
  route(r, w);
}

void Server::Impl::route(http::Request& r, http::Response& w) {
  std::string_view path = r.Path();
  for (const struct Route& route : routes) {
    if (route.path != path) continue;
    // The method is checked before any input is read.
    if (!route.method.empty() && !http::method(w, r, route.method)) return;
    return route.handle(r, w);
  }
  http::writeError(w, 404, Code::kNotFound, isAPI(path) ? "API operation not found" : "resource not found");
}

bool Server::Impl::apiChecks(const http::Request& r, http::Response& w) {
  // A request without Sec-Fetch-Site passes. Only a present value other than same-origin is
  // refused.
  if (r.HasHeader("Sec-Fetch-Site") && r.Header("Sec-Fetch-Site") != "same-origin") {
    http::writeError(w, 403, Code::kFetchMetadataRejected, "cross-site request rejected");
    return false;
  }
  if (!tokenEqual(r.Header("X-ZUL-Session"), tokens.session)) {
    http::writeError(w, 401, Code::kSessionRequired, "valid local session required");
    return false;
  }
  // Every API request needs the session token, but the CSRF token is required only for POST.
  if (r.Method() == "POST" && !tokenEqual(r.Header("X-ZUL-CSRF"), tokens.csrf)) {
    http::writeError(w, 403, Code::kCSRFRejected, "valid CSRF token required");
    return false;
  }
  // The restrictive policy is set only on API answers that passed every check.
  w.Set("Content-Security-Policy", kAPIPolicy);
  return true;
}

}  // namespace zul::localapi
