// One client connection: reading heads, streaming bodies to the handler,
// writing answers, and closing without losing the last answer.
#include "http/connection.h"

#include <fmt/format.h>

#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <utility>

namespace zul::http {
namespace {

// After a response that ends the connection, what the client still sends is
// read and dropped for this long before the socket closes, so that unread
// request bytes do not make the system reset the connection and lose the
// response on its way.
constexpr std::chrono::milliseconds kLingerTime{500};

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

}  // namespace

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
  bhttp::async_read_header(stream_, buffer_, *parser_,
                          [self = shared_from_this()](beast::error_code ec, size_t) { self->onHead(ec); });
}

void Connection::onHead(beast::error_code ec) {
  if (phase_ == Phase::kClosed) return;
  if (ec == bhttp::error::header_limit) return writeRaw(plainResponse(431, "Request Header Fields Too Large"));
  bool ended = ec == bhttp::error::end_of_stream || ec == bhttp::error::partial_message;
  if (ec && !ended && ec.category() == bhttp::make_error_code(bhttp::error::bad_target).category()) {
    return writeRaw(plainResponse(400, "Bad Request"));
  }
  if (ec) return close();  // timeout, end of stream, reset
  if (int status = refuseHead(*parser_)) {
    return writeRaw(plainResponse(status, status == 501 ? "Not Implemented" : "Bad Request"));
  }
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
  bhttp::async_read_some(stream_, buffer_, *parser_,
                        [self = shared_from_this(), buf, n, wait](beast::error_code ec, size_t) mutable {
                          auto& body = self->parser_->get().body();
                          size_t got = n - body.size;
                          body.data = nullptr;
                          body.size = 0;
                          if (ec == bhttp::error::need_buffer) ec = {};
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
    auto res = std::make_shared<bhttp::response<bhttp::string_body>>();
    res->version(self->version_);
    res->result(w.status >= 100 && w.status <= 999 ? static_cast<unsigned>(w.status) : 500u);
    for (const auto& [name, value] : w.headers) res->insert(name, headerValue(value));
    res->keep_alive(keep_alive);
    res->content_length(w.body.size());
    if (!self->head_method_) res->body() = std::move(w.body);
    self->response_ = res;
    self->stream_.expires_at(self->write_deadline_);
    bhttp::async_write(self->stream_, *res, [self, keep_alive](beast::error_code ec, size_t) {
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

}  // namespace zul::http
