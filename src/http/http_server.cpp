#include "http/http_server.h"

#include <fmt/format.h>
#include <sys/resource.h>

#include <algorithm>
#include <boost/asio/post.hpp>
#include <cctype>
#include <exception>
#include <utility>
#include <vector>

#include "http/connection.h"

namespace zul::http {
namespace {

// Descriptors left for the rest of the process (the library, handlers'
// files, the launcher) beside the connections: as many as a process gets
// by default.
constexpr rlim_t kOtherFiles = 1024;

// Every connection holds a descriptor, and the soft limit most sessions
// start with (1024) is below the connection cap: at the limit accepting
// fails until some connection closes, so a valid client would wait behind
// a crowd of idle ones for their head deadline. The soft limit is raised,
// within the hard one, to cover the cap and the rest of the process.
void raiseFileLimit(size_t connections) {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) return;
  rlim_t wanted = static_cast<rlim_t>(connections) + kOtherFiles;
  if (files.rlim_max != RLIM_INFINITY) wanted = std::min(wanted, files.rlim_max);
  if (files.rlim_cur >= wanted) return;
  files.rlim_cur = wanted;
  setrlimit(RLIMIT_NOFILE, &files);  // at worst clients wait in the listen queue
}

}  // namespace

void HTTPServer::State::accept() {
  acceptor.async_accept(net::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
    if (!acceptor.is_open()) return;
    if (ec) {
      // Out of descriptors or a connection reset before it was taken: try
      // again shortly rather than spin.
      accept_retry.expires_after(std::chrono::milliseconds(50));
      accept_retry.async_wait([this](beast::error_code ec) {
        if (!ec) accept();
      });
      return;
    }
    beast::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    auto conn = std::make_shared<Connection>(this, std::move(socket));
    bool more;
    {
      std::lock_guard<std::mutex> lock(mu);
      connections[conn.get()] = conn;
      more = connections.size() < limits.max_connections;
      accept_paused = !more;
    }
    conn->Start();
    if (more) accept();
  });
}

void HTTPServer::State::connectionGone(Connection* c) {
  std::lock_guard<std::mutex> lock(mu);
  connections.erase(c);
  if (accept_paused && !shutting_down && connections.size() < limits.max_connections) {
    accept_paused = false;
    net::post(acceptor.get_executor(), [this] { accept(); });
  }
  changed.notify_all();
}

void HTTPServer::State::eachConnection(const std::function<void(const std::shared_ptr<Connection>&)>& fn) {
  std::vector<std::shared_ptr<Connection>> open;
  {
    std::lock_guard<std::mutex> lock(mu);
    for (auto& [raw, weak] : connections) {
      if (auto c = weak.lock()) open.push_back(std::move(c));
    }
  }
  for (auto& c : open) fn(c);
}

Result<std::unique_ptr<HTTPServer>> HTTPServer::Listen(const std::string& host, int64_t port, Handler handler,
                                                       HTTPLimits limits) {
  std::string where = host.find(':') != std::string::npos ? fmt::format("[{}]:{}", host, port)
                                                          : fmt::format("{}:{}", host, port);
  auto fail = [&where](std::string_view op, const beast::error_code& ec) {
    std::string msg = ec.message();
    if (!msg.empty()) msg[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(msg[0])));
    return Fail(fmt::format("listen tcp {}: {}: {}", where, op, msg));
  };
  beast::error_code ec;
  auto address = net::ip::make_address(host, ec);
  if (ec) return fail("address", ec);
  std::unique_ptr<HTTPServer> server(new HTTPServer());
  server->state_ = std::make_shared<State>();
  State& st = *server->state_;
  st.limits = limits;
  st.handler = std::move(handler);
  raiseFileLimit(limits.max_connections);
  tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
  st.acceptor.open(endpoint.protocol(), ec);
  if (ec) return fail("socket", ec);
  st.acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (ec) return fail("setsockopt", ec);
  st.acceptor.bind(endpoint, ec);
  if (ec) return fail("bind", ec);
  st.acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) return fail("listen", ec);
  auto local = st.acceptor.local_endpoint(ec);
  if (ec) return fail("getsockname", ec);
  st.address = local.address().is_v6() ? fmt::format("[{}]:{}", local.address().to_string(), local.port())
                                       : fmt::format("{}:{}", local.address().to_string(), local.port());
  return server;
}

std::string HTTPServer::Address() const { return state_->address; }

void HTTPServer::Serve() {
  State* st = state_.get();
  net::post(st->acceptor.get_executor(), [st] { st->accept(); });
  for (int i = 0; i < kIOThreads; ++i) {
    st->io_threads.emplace_back([st] {
      auto work = net::make_work_guard(st->ioc);
      while (!st->ioc.stopped()) {
        // A handler that throws (an allocation failure) loses its
        // connection, not the server.
        try {
          st->ioc.run();
        } catch (const std::exception&) {
        }
      }
    });
  }
}

Status HTTPServer::Shutdown(const platform::Context& ctx) {
  State* st = state_.get();
  {
    std::lock_guard<std::mutex> lock(st->mu);
    if (st->shutting_down) return {};
    st->shutting_down = true;
  }
  net::post(st->acceptor.get_executor(), [st] {
    beast::error_code ec;
    st->acceptor.close(ec);
    st->accept_retry.cancel();
  });
  st->eachConnection(
      [](const std::shared_ptr<Connection>& c) { net::dispatch(c->executor(), [c] { c->CloseIfIdle(); }); });
  std::unique_lock<std::mutex> lock(st->mu);
  while (!st->connections.empty()) {
    if (ctx.done()) break;
    auto until = Clock::now() + std::chrono::milliseconds(20);
    if (ctx.deadline() && *ctx.deadline() < until) until = *ctx.deadline();
    st->changed.wait_until(lock, until);
  }
  size_t open = st->connections.size();
  lock.unlock();
  if (open == 0) return {};
  // Time is up: the handlers' contexts end and every connection closes.
  st->cutoff.request_stop();
  st->eachConnection(
      [](const std::shared_ptr<Connection>& c) { net::dispatch(c->executor(), [c] { c->Close(); }); });
  return Fail(
      fmt::format("shutdown: {} connection(s) still open were closed: {}", open, ctx.err().message()));
}

HTTPServer::~HTTPServer() {
  if (!state_) return;
  State* st = state_.get();
  (void)Shutdown(platform::Context::WithTimeout(std::chrono::milliseconds(0)));
  {
    // Connections close once their handlers return.
    std::unique_lock<std::mutex> lock(st->mu);
    st->changed.wait(lock, [st] { return st->connections.empty(); });
  }
  st->ioc.stop();
  for (auto& t : st->io_threads) t.join();
}

}  // namespace zul::http
