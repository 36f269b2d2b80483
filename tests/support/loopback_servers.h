// Servers that tests start on 127.0.0.1 and stop when they go out of scope:
// an HTTPS server (Boost.Beast over OpenSSL) with scripted replies, a
// listener that answers plain HTTP to anything, and one that accepts and
// never answers. Every wait is bounded, so a stuck client cannot hang a test.
#ifndef ZUL_TESTS_SUPPORT_LOOPBACK_SERVERS_H_
#define ZUL_TESTS_SUPPORT_LOOPBACK_SERVERS_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/test_pki.h"

namespace zul::testing {

// The longest any server thread waits for a test to release it.
inline constexpr std::chrono::seconds kServerHoldLimit{10};
// The most requests the HTTPS server answers on one connection.
inline constexpr int kMaxRequestsPerConnection = 100;

// Accepts on 127.0.0.1 and runs serve(fd) on its own thread per connection.
class LoopbackListener {
 public:
  using Serve = std::function<void(int fd)>;

  explicit LoopbackListener(Serve serve) : serve_(std::move(serve)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    pki_detail::check(fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                      ::listen(fd_, 16) == 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    accepter_ = std::thread([this] { acceptLoop(); });
  }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  ~LoopbackListener() {
    stopping_ = true;
    accepter_.join();
    {
      std::lock_guard<std::mutex> lock(mu_);
      for (int fd : open_) ::shutdown(fd, SHUT_RDWR);  // wakes blocked reads
    }
    for (auto& t : workers_) t.join();
    ::close(fd_);
  }

  uint16_t port() const { return port_; }
  bool stopping() const { return stopping_; }
  int accepted() const { return accepted_; }

 private:
  void acceptLoop() {
    while (!stopping_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      accepted_++;
      std::lock_guard<std::mutex> lock(mu_);
      open_.insert(c);
      workers_.emplace_back([this, c] {
        serve_(c);
        std::lock_guard<std::mutex> l(mu_);
        open_.erase(c);
        ::close(c);
      });
    }
  }

  Serve serve_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::mutex mu_;
  std::set<int> open_;
  std::vector<std::thread> workers_;
  std::thread accepter_;
};

// Answers whatever arrives, a TLS handshake included, with plain HTTP.
class PlainHTTPListener {
 public:
  PlainHTTPListener()
      : listener_([](int fd) {
          char buf[1024];
          pollfd p{fd, POLLIN, 0};
          if (::poll(&p, 1, 2000) > 0) (void)!::read(fd, buf, sizeof buf);
          static const char kReply[] =
              "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
          (void)!::write(fd, kReply, sizeof kReply - 1);
        }) {}
  uint16_t port() const { return listener_.port(); }

 private:
  LoopbackListener listener_;
};

// Accepts connections and never sends a byte.
class SilentListener {
 public:
  SilentListener()
      : listener_([this](int fd) {
          const auto until = std::chrono::steady_clock::now() + kServerHoldLimit;
          char buf[1024];
          while (!listener_.stopping() && std::chrono::steady_clock::now() < until) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0 && ::read(fd, buf, sizeof buf) <= 0) return;
          }
        }) {}
  uint16_t port() const { return listener_.port(); }
  int accepted() const { return listener_.accepted(); }

 private:
  LoopbackListener listener_;
};

// One scripted answer of the HTTPS server.
struct Reply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool chunked = false;                    // send the body in one chunk, with no length
  std::optional<uint64_t> content_length;  // declared length; the body's size when absent
  bool hold = false;                       // wait for Release before answering
  bool stall = false;                      // after the body, keep the connection open until Release
  // When set, the reply (or only its body, with trickle_body) goes out one
  // byte per interval until it is complete, the client leaves or Release.
  std::chrono::milliseconds trickle{0};
  bool trickle_body = false;
};

struct SeenRequest {
  std::string target;
  std::map<std::string, std::string> headers;  // lower-case names
};

class HTTPSServer {
 public:
  using Handler = std::function<Reply(const SeenRequest&)>;

  HTTPSServer(const Issued& cert, Handler handler)
      : ssl_(boost::asio::ssl::context::tls_server),
        handler_(std::move(handler)),
        listener_([this](int fd) { serve(fd); }) {
    ssl_.use_certificate_chain(boost::asio::buffer(cert.cert_pem));
    ssl_.use_private_key(boost::asio::buffer(cert.key_pem), boost::asio::ssl::context::pem);
  }
  ~HTTPSServer() { Release(); }

  uint16_t port() const { return listener_.port(); }
  // TCP connections accepted so far.
  int connections() const { return listener_.accepted(); }

  // Lets held and stalled replies go on.
  void Release() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      released_ = true;
    }
    cv_.notify_all();
  }

  // Waits (bounded) until n requests are being held; false on time-out.
  bool WaitHolding(int n) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, kServerHoldLimit, [&] { return holding_ >= n; });
  }
  int holding() {
    std::lock_guard<std::mutex> lock(mu_);
    return holding_;
  }
  std::vector<SeenRequest> requests() {
    std::lock_guard<std::mutex> lock(mu_);
    return seen_;
  }

 private:
  void waitRelease() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait_for(lock, kServerHoldLimit, [&] { return released_ || listener_.stopping(); });
  }

  static std::string render(const Reply& r) {
    namespace http = boost::beast::http;
    std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " +
                      std::string(http::obsolete_reason(static_cast<http::status>(r.status))) + "\r\n";
    for (const auto& [name, value] : r.headers) out += name + ": " + value + "\r\n";
    if (r.chunked) {
      out += "Transfer-Encoding: chunked\r\n\r\n";
      char size[32];
      std::snprintf(size, sizeof size, "%zx\r\n", r.body.size());
      if (!r.body.empty()) out += size + r.body + "\r\n";
      return out + "0\r\n\r\n";
    }
    out += "Content-Length: " + std::to_string(r.content_length.value_or(r.body.size())) + "\r\n\r\n";
    return out + r.body;
  }

  // Writes the rendered reply, trickling it when asked; false when the
  // connection failed or the trickle was cut short.
  template <class Stream>
  bool send(Stream& stream, const Reply& reply) {
    namespace asio = boost::asio;
    const std::string out = render(reply);
    boost::system::error_code ec;
    if (reply.trickle.count() == 0) {
      asio::write(stream, asio::buffer(out), ec);
      return !ec;
    }
    size_t at = reply.trickle_body ? out.find("\r\n\r\n") + 4 : 0;
    asio::write(stream, asio::buffer(out.data(), at), ec);
    for (; !ec && at < out.size(); at++) {
      {
        std::unique_lock<std::mutex> lock(mu_);
        if (cv_.wait_for(lock, reply.trickle, [&] { return released_ || listener_.stopping(); })) return false;
      }
      asio::write(stream, asio::buffer(out.data() + at, 1), ec);
    }
    return !ec;
  }

  void serve(int fd) {
    namespace asio = boost::asio;
    namespace http = boost::beast::http;
    asio::io_context io;
    asio::ip::tcp::socket sock(io);
    boost::system::error_code ec;
    sock.assign(asio::ip::tcp::v4(), ::dup(fd), ec);
    if (ec) return;
    asio::ssl::stream<asio::ip::tcp::socket> stream(std::move(sock), ssl_);
    stream.handshake(asio::ssl::stream_base::server, ec);
    if (ec) return;
    boost::beast::flat_buffer buffer;
    // Connections stay open between requests until a stall, an error or the end.
    for (int served = 0; served < kMaxRequestsPerConnection; served++) {
      http::request<http::string_body> req;
      http::read(stream, buffer, req, ec);
      if (ec) return;
      SeenRequest seen{std::string(req.target()), {}};
      for (const auto& field : req) {
        std::string name(field.name_string());
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        seen.headers[name] = std::string(field.value());
      }
      {
        std::lock_guard<std::mutex> lock(mu_);
        seen_.push_back(seen);
      }
      const Reply reply = handler_(seen);
      if (reply.hold) {
        {
          std::lock_guard<std::mutex> lock(mu_);
          holding_++;
        }
        cv_.notify_all();
        waitRelease();
        std::lock_guard<std::mutex> lock(mu_);
        holding_--;
      }
      if (!send(stream, reply)) return;
      if (reply.stall) {
        waitRelease();
        break;
      }
    }
    stream.shutdown(ec);
  }

  boost::asio::ssl::context ssl_;
  Handler handler_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool released_ = false;
  int holding_ = 0;
  std::vector<SeenRequest> seen_;
  LoopbackListener listener_;  // last: its threads use the members above
};

}  // namespace zul::testing

#endif  // ZUL_TESTS_SUPPORT_LOOPBACK_SERVERS_H_
