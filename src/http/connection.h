// Internal: the state of a running server and one client connection, shared
// by the server (accepting, shutting down) and the connections themselves.
#ifndef ZUL_HTTP_CONNECTION_H_
#define ZUL_HTTP_CONNECTION_H_

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "http/http_server.h"
#include "http/request_head.h"
#include "http/worker_pool.h"

namespace zul::http {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

// Threads that run the connections; handlers have their own.
inline constexpr int kIOThreads = 2;

class Connection;
struct BodyWaitGuard;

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

  // The read buffer holds a little more than a head, so that the head limit
  // is what stops a long head.
  static constexpr size_t kBufferSlack = 8192;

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
  std::shared_ptr<bhttp::response<bhttp::string_body>> response_;
  std::string raw_;    // a raw response being written
  char linger_[4096];  // what the client sends after the end is dropped here
};

}  // namespace zul::http

#endif  // ZUL_HTTP_CONNECTION_H_
