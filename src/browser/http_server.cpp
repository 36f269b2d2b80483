#include "browser/http_server.h"

#include <fmt/format.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <cctype>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "browser/request_head.h"
#include "browser/worker_pool.h"

namespace zul::browser {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

// Threads that run the connections; handlers have their own.
constexpr int kIOThreads = 2;
// After a response that ends the connection, what the client still sends is
// read and dropped for this long before the socket closes, so that unread
// request bytes do not make the system reset the connection and lose the
// response on its way.
constexpr std::chrono::milliseconds kLingerTime{500};
// The read buffer holds a little more than a head, so that the head limit
// is what stops a long head.
constexpr size_t kBufferSlack = 8192;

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

// The headers every response carries, also those written before a request
// reaches the handler.
constexpr std::string_view kSecurityHeaders =
    "X-Content-Type-Options: nosniff\r\n"
    "Referrer-Policy: no-referrer\r\n"
    "Cross-Origin-Resource-Policy: same-origin\r\n";

// A complete response for a request that cannot be read; the connection
// ends after it.
std::string plainResponse(int status, std::string_view reason) {
  std::string body = fmt::format("{} {}", status, reason);
  return fmt::format(
      "HTTP/1.1 {} {}\r\nContent-Type: text/plain; charset=utf-8\r\n{}Connection: close\r\n"
      "Content-Length: {}\r\n\r\n{}",
      status, reason, kSecurityHeaders, body.size(), body);
}

// A header value with its line breaks turned into spaces, so no value can
// start a header of its own.
std::string headerValue(std::string_view v) {
  std::string out(v);
  for (char& c : out) {
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  }
  return out;
}

// Ends a handler's wait for a body read. If the read is dropped unanswered
// (its connection went away), the wait ends with a failure.
class BodyWait {
 public:
  void Complete(Result<size_t> r) {
    std::lock_guard<std::mutex> lock(mu_);
    if (result_) return;
    result_ = std::move(r);
    cv_.notify_all();
  }
  Result<size_t> Wait() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return result_.has_value(); });
    return *result_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<Result<size_t>> result_;
};

struct BodyWaitGuard {
  explicit BodyWaitGuard(std::shared_ptr<BodyWait> w) : wait(std::move(w)) {}
  BodyWaitGuard(const BodyWaitGuard&) = delete;
  BodyWaitGuard& operator=(const BodyWaitGuard&) = delete;
  ~BodyWaitGuard() { wait->Complete(Fail("connection closed")); }
  std::shared_ptr<BodyWait> wait;
};

}  // namespace

class Connection;

struct HTTPServer::State {
  HTTPLimits limits;
  Handler handler;
  std::string address;
  std::stop_source cutoff;  // ends every handler's context at a forced shutdown

  std::mutex mu;  // guards the fields below
  std::condition_variable changed;
  std::unordered_map<Connection*, std::weak_ptr<Connection>> connections;
  bool accept_paused = false;
  bool shutting_down = false;

  // Declared after what connections use, so that the connections still
  // queued in the context go before it.
  WorkerPool workers;
  net::io_context ioc{kIOThreads};
  tcp::acceptor acceptor{net::make_strand(ioc)};
  net::steady_timer accept_retry{acceptor.get_executor()};
  std::vector<std::thread> io_threads;

  void accept();
  void connectionGone(Connection* c);
  // Runs fn on the strand of every open connection.
  void eachConnection(const std::function<void(const std::shared_ptr<Connection>&)>& fn);
};

// One client connection. Everything but the handler runs on its strand.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(HTTPServer::State* state, tcp::socket socket)
      : registration_{state, this},
        state_(state),
        stream_(std::move(socket)),
        buffer_(state->limits.header_bytes + kBufferSlack) {}

  void Start() {
    accepted_ = Clock::now();
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->nextRequest(); });
  }
  // Closes the connection when it waits between requests (a shutdown).
  void CloseIfIdle() {
    if (phase_ == Phase::kIdle) close();
  }
  void Close() { close(); }
  net::any_io_executor executor() { return stream_.get_executor(); }
  // A handler's body read: n bytes at most into buf, reported through wait.
  void ReadBody(char* buf, size_t n, std::shared_ptr<BodyWaitGuard> wait);
  // The handler's answer.
  void Finish(Response w);

 private:
  enum class Phase { kIdle, kHead, kHandler, kWrite, kClosed };

  void nextRequest();
  void readHead(Clock::time_point start);
  void onHead(beast::error_code ec);
  void readBody(char* buf, size_t n, std::shared_ptr<BodyWaitGuard> wait);
  void writeRaw(std::string text);
  void lingerClose();
  void drain();
  void close();

  // Declared first, so gone last: the server learns that the connection is
  // gone only after its socket and timer are, and may then stop the
  // context they belong to.
  struct Registration {
    HTTPServer::State* state;
    Connection* conn;
    ~Registration() { state->connectionGone(conn); }
  } registration_;
  HTTPServer::State* state_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<RequestParser> parser_;
  Phase phase_ = Phase::kIdle;
  bool first_ = true;
  bool read_failed_ = false;
  bool continue_sent_ = false;
  bool expect_continue_ = false;
  unsigned version_ = 11;
  bool head_method_ = false;
  Clock::time_point accepted_;
  Clock::time_point body_deadline_;
  Clock::time_point write_deadline_;
  std::shared_ptr<http::response<http::string_body>> response_;
  std::string raw_;    // a raw response being written
  char linger_[4096];  // what the client sends after the end is dropped here
};

namespace {

// A request as its handler sees it: the head, the body streamed from the
// connection, and a context that ends with the time to answer or a forced
// shutdown.
class ConnectionRequest : public HeadRequest {
 public:
  ConnectionRequest(std::shared_ptr<Connection> conn, RequestHead head, platform::Context ctx)
      : HeadRequest(std::move(head)), conn_(std::move(conn)), ctx_(std::move(ctx)) {}

  Result<size_t> ReadBody(char* buf, size_t n) override {
    if (n == 0) return size_t{0};
    if (auto err = ctx_.err()) return Fail(err);
    auto wait = std::make_shared<BodyWait>();
    auto guard = std::make_shared<BodyWaitGuard>(wait);
    conn_->ReadBody(buf, n, std::move(guard));
    return wait->Wait();
  }
  const platform::Context& Ctx() const override { return ctx_; }
  const std::shared_ptr<Connection>& connection() const { return conn_; }

 private:
  std::shared_ptr<Connection> conn_;
  platform::Context ctx_;
};

}  // namespace

void Connection::nextRequest() {
  if (phase_ == Phase::kClosed) return;
  parser_.emplace();
  configureParser(*parser_, state_->limits.header_bytes);
  read_failed_ = continue_sent_ = false;
  if (buffer_.size() > 0) return readHead(Clock::now());  // a pipelined request
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    if (state_->shutting_down) return close();
  }
  // Waiting for the first byte: the first request must arrive within the
  // head time, a later one within the idle time.
  phase_ = Phase::kIdle;
  if (first_) {
    stream_.expires_at(accepted_ + state_->limits.header_read);
  } else {
    stream_.expires_after(state_->limits.idle);
  }
  stream_.async_read_some(buffer_.prepare(1024), [self = shared_from_this()](beast::error_code ec, size_t n) {
    if (ec || self->phase_ == Phase::kClosed) return self->close();
    self->buffer_.commit(n);
    self->readHead(self->first_ ? self->accepted_ : Clock::now());
  });
}

void Connection::readHead(Clock::time_point start) {
  phase_ = Phase::kHead;
  body_deadline_ = start + state_->limits.request_read;
  stream_.expires_at(start + state_->limits.header_read);
  http::async_read_header(stream_, buffer_, *parser_,
                          [self = shared_from_this()](beast::error_code ec, size_t) { self->onHead(ec); });
}

void Connection::onHead(beast::error_code ec) {
  if (phase_ == Phase::kClosed) return;
  if (ec == http::error::header_limit) return writeRaw(plainResponse(431, "Request Header Fields Too Large"));
  bool ended = ec == http::error::end_of_stream || ec == http::error::partial_message;
  if (ec && !ended && ec.category() == http::make_error_code(http::error::bad_target).category()) {
    return writeRaw(plainResponse(400, "Bad Request"));
  }
  if (ec) return close();  // timeout, end of stream, reset
  phase_ = Phase::kHandler;
  first_ = false;
  write_deadline_ = Clock::now() + state_->limits.write;
  stream_.expires_never();
  RequestHead head = copyHead(*parser_);
  version_ = head.version;
  expect_continue_ = head.expect_continue;
  head_method_ = head.method == "HEAD";
  auto request = std::make_shared<ConnectionRequest>(
      shared_from_this(), std::move(head), platform::Context(write_deadline_, state_->cutoff.get_token()));
  HTTPServer::State* state = state_;
  state_->workers.Submit([state, request] {
    Response w;
    state->handler(*request, w);
    request->connection()->Finish(std::move(w));
  });
}

void Connection::ReadBody(char* buf, size_t n, std::shared_ptr<BodyWaitGuard> wait) {
  net::dispatch(stream_.get_executor(),
                [self = shared_from_this(), buf, n, wait = std::move(wait)]() mutable {
                  self->readBody(buf, n, std::move(wait));
                });
}

void Connection::readBody(char* buf, size_t n, std::shared_ptr<BodyWaitGuard> wait) {
  if (phase_ != Phase::kHandler) return wait->wait->Complete(Fail("connection closed"));
  if (read_failed_) return wait->wait->Complete(Fail("request body unreadable"));
  if (parser_->is_done()) return wait->wait->Complete(size_t{0});
  if (expect_continue_ && !continue_sent_) {
    // The client waits for this before it sends the body.
    continue_sent_ = true;
    raw_ = "HTTP/1.1 100 Continue\r\n\r\n";
    stream_.expires_at(body_deadline_);
    net::async_write(stream_, net::buffer(raw_),
                     [self = shared_from_this(), buf, n, wait](beast::error_code ec, size_t) mutable {
                       if (ec) {
                         self->read_failed_ = true;
                         return wait->wait->Complete(Fail("i/o failure: " + ec.message()));
                       }
                       self->readBody(buf, n, std::move(wait));
                     });
    return;
  }
  // The parser reads no more than the buffer's free capacity, which the
  // head left small: a body would come a kilobyte a read.
  buffer_.reserve(buffer_.max_size());
  auto& body = parser_->get().body();
  body.data = buf;
  body.size = n;
  body.more = true;
  stream_.expires_at(body_deadline_);
  http::async_read_some(stream_, buffer_, *parser_,
                        [self = shared_from_this(), buf, n, wait](beast::error_code ec, size_t) mutable {
                          auto& body = self->parser_->get().body();
                          size_t got = n - body.size;
                          body.data = nullptr;
                          body.size = 0;
                          if (ec == http::error::need_buffer) ec = {};
                          if (ec && got == 0) {
                            self->read_failed_ = true;
                            if (ec == beast::error::timeout) return wait->wait->Complete(Fail("i/o timeout"));
                            return wait->wait->Complete(Fail("request body unreadable: " + ec.message()));
                          }
                          if (ec) self->read_failed_ = true;
                          // Chunk framing can arrive without body bytes: read on.
                          if (got == 0 && !self->parser_->is_done())
                            return self->readBody(buf, n, std::move(wait));
                          wait->wait->Complete(got);
                        });
}

void Connection::Finish(Response w) {
  net::dispatch(stream_.get_executor(), [self = shared_from_this(), w = std::move(w)]() mutable {
    if (self->phase_ != Phase::kHandler) return;
    // An answer later than the write deadline is not sent.
    if (Clock::now() >= self->write_deadline_) return self->close();
    self->phase_ = Phase::kWrite;
    bool keep_alive = !self->read_failed_ && self->parser_->is_done() && self->parser_->keep_alive();
    {
      std::lock_guard<std::mutex> lock(self->state_->mu);
      if (self->state_->shutting_down) keep_alive = false;
    }
    auto res = std::make_shared<http::response<http::string_body>>();
    res->version(self->version_);
    res->result(w.status >= 100 && w.status <= 999 ? static_cast<unsigned>(w.status) : 500u);
    for (const auto& [name, value] : w.headers) res->insert(name, headerValue(value));
    res->keep_alive(keep_alive);
    res->content_length(w.body.size());
    if (!self->head_method_) res->body() = std::move(w.body);
    self->response_ = res;
    self->stream_.expires_at(self->write_deadline_);
    http::async_write(self->stream_, *res, [self, keep_alive](beast::error_code ec, size_t) {
      self->response_.reset();
      if (ec) return self->close();
      if (!keep_alive) return self->lingerClose();
      self->nextRequest();
    });
  });
}

void Connection::writeRaw(std::string text) {
  phase_ = Phase::kWrite;
  raw_ = std::move(text);
  stream_.expires_after(state_->limits.write);
  net::async_write(stream_, net::buffer(raw_), [self = shared_from_this()](beast::error_code ec, size_t) {
    if (ec) return self->close();
    self->lingerClose();
  });
}

void Connection::lingerClose() {
  if (phase_ == Phase::kClosed) return;
  phase_ = Phase::kWrite;
  beast::error_code ec;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
  if (ec) return close();
  stream_.expires_after(kLingerTime);
  drain();
}

void Connection::drain() {
  stream_.async_read_some(net::buffer(linger_), [self = shared_from_this()](beast::error_code ec, size_t) {
    if (ec || self->phase_ == Phase::kClosed) return self->close();
    self->drain();
  });
}

void Connection::close() {
  if (phase_ == Phase::kClosed) return;
  phase_ = Phase::kClosed;
  beast::error_code ec;
  stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
  stream_.close();
}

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

}  // namespace zul::browser
