// A tiny HTTP/1.1 client over a plain socket to 127.0.0.1, for driving the
// local server byte by byte. Every wait is bounded.
#ifndef ZUL_TESTS_HTTP_RAW_CLIENT_H_
#define ZUL_TESTS_HTTP_RAW_CLIENT_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zul::http::testing {

// Parsed response: the status code, the headers in arrival order with duplicates kept, and the
// body.
struct Reply {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // Compares names case-insensitively and requires equal length. Returns the first match's value,
  // or an empty string when none matches, so an absent header and an empty one look the same.
  std::string header(std::string_view name) const {
    for (const auto& [n, v] : headers) {
      if (n.size() == name.size() && strncasecmp(n.data(), name.data(), n.size()) == 0) return v;
    }
    return "";
  }
};

class RawClient {
 public:
  // Connects at once and blocks until done. A failed socket or connect leaves connected_ false,
  // and the destructor still closes any descriptor that was opened.
  explicit RawClient(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  // Copying is deleted so that only one object ever closes the descriptor.
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;
  ~RawClient() {
    if (fd_ >= 0) ::close(fd_);
  }

  bool connected() const { return connected_; }

  // Loops because send may take only part of the buffer. MSG_NOSIGNAL makes a write to a closed
  // peer fail with an error instead of raising SIGPIPE. On false, an unknown prefix may already
  // have been sent.
  bool Send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // Reads one response (its body by Content-Length; none for a HEAD
  // request); nullopt when the connection ends or time runs out first.
  std::optional<Reply> Read(std::chrono::milliseconds timeout = std::chrono::seconds(10),
                            bool head_request = false) {
    // One deadline covers both the head and the body, so a server that trickles bytes cannot
    // stretch the wait.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    size_t end;
    // Bytes left in buf_ from an earlier Read count here, so two responses that arrive together
    // are still split correctly.
    while ((end = buf_.find("\r\n\r\n")) == std::string::npos) {
      if (!fill(deadline)) return std::nullopt;
    }
    Reply r;
    std::string_view head(buf_.data(), end);
    size_t line_end = head.find("\r\n");
    std::string_view status_line = head.substr(0, line_end);
    // The shortest usable status line is "HTTP/1.1 200": 12 characters, with the code at offsets 9
    // to 11.
    if (status_line.size() < 12) return std::nullopt;
    r.status = std::stoi(std::string(status_line.substr(9, 3)));
    size_t pos = line_end == std::string_view::npos ? head.size() : line_end + 2;
    size_t length = 0;
    while (pos < head.size()) {
      size_t next = head.find("\r\n", pos);
      if (next == std::string_view::npos) next = head.size();
      std::string_view line = head.substr(pos, next - pos);
      size_t colon = line.find(':');
      std::string name(line.substr(0, colon));
      std::string value(line.substr(colon + 1));
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      if (strcasecmp(name.c_str(), "Content-Length") == 0) length = std::stoul(value);
      r.headers.emplace_back(std::move(name), std::move(value));
      pos = next + 2;
    }
    // Drops the head and the 4 bytes of CRLF CRLF, leaving only body bytes and anything after
    // them.
    buf_.erase(0, end + 4);
    // An interim 100 response is discarded and the next one is read, with a fresh deadline of the
    // full timeout.
    if (r.status == 100) return Read(timeout, head_request);
    // A HEAD response states the Content-Length of the body it would have had but sends no body
    // bytes.
    if (head_request) length = 0;
    while (buf_.size() < length) {
      if (!fill(deadline)) return std::nullopt;
    }
    // Bytes past Content-Length stay in buf_ for the next Read.
    r.body = buf_.substr(0, length);
    buf_.erase(0, length);
    return r;
  }

  // Waits until the server ends the connection; false when it stays open
  // past timeout. Bytes still arriving are dropped.
  bool WaitClosed(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      // Each pass waits for readability and reads once, throwing the data away. Only a recv result
      // of zero or an error counts as closed.
      pollfd p{fd_, POLLIN, 0};
      int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
              .count());
      // Zero means poll timed out, so the connection still counts as open; a poll error is
      // reported the same way.
      if (::poll(&p, 1, std::max(left, 0)) <= 0) return false;
      char tmp[4096];
      ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
      if (n <= 0) return true;
    }
    return false;
  }

 private:
  // Does one bounded poll and one recv into buf_. Returns false when the deadline has passed, when
  // poll times out or fails, or when the peer closed or errored.
  bool fill(std::chrono::steady_clock::time_point deadline) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char tmp[65536];
    ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
    if (n <= 0) return false;
    buf_.append(tmp, static_cast<size_t>(n));
    return true;
  }

  int fd_ = -1;
  bool connected_ = false;
  // Received bytes that no Read has consumed yet; they are kept across calls.
  std::string buf_;
};

// One request on a new connection.
inline std::optional<Reply> Exchange(uint16_t port, std::string_view request) {
  // The socket closes when c goes out of scope, so only one response is read.
  RawClient c(port);
  if (!c.connected() || !c.Send(request)) return std::nullopt;
  return c.Read();
}

}  // namespace zul::http::testing

#endif  // ZUL_TESTS_HTTP_RAW_CLIENT_H_
