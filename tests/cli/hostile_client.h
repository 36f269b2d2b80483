// The hostile local client's tools: raw connections to the local server,
// a prober that keeps asking for the status while an attack runs, and the
// running server as the attacks see it.
#ifndef ZUL_TESTS_CLI_HOSTILE_CLIENT_H_
#define ZUL_TESTS_CLI_HOSTILE_CLIENT_H_

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "http/raw_client.h"
#include "support/sanitized.h"

namespace zul::testing::hostile {

using http::testing::RawClient;
using http::testing::Reply;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long a valid request may take during an attack: a liveness bound,
// not a speed target. A probe starved of a connection slot waits for the
// server's head deadline (5 s) to free one; a probe behind a burst of two
// thousand connections waits for them to be accepted first, which takes
// seconds on a loaded machine under the sanitizers. The plain build's bound
// is the one below the head deadline that catches a starved probe; the
// sanitized run looks for memory faults and only asks for an answer.
constexpr std::chrono::milliseconds kLiveness = kSanitized ? 15000ms : 3000ms;
// The head deadline as the server keeps it, and the room a cut may take
// beyond it: a loaded machine delays the server's timers and the test's
// polls, and the sanitizers slow both several times over. The slack only
// bounds how long a failure takes to show; a passing run ends as soon as
// the server has cut everything.
constexpr auto kHeadDeadline = 5s;
constexpr std::chrono::milliseconds kCutSlack = kSanitized ? 15000ms : 5000ms;

// A plain connection to 127.0.0.1:port, for attacks that hold many.
inline int connectTo(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

inline bool sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// What became of connections the server is expected to cut.
struct Ending {
  Clock::time_point closed = Clock::time_point::max();  // max while open
  bool answered = false;                                // bytes arrived before the end
};

// Waits until the server has ended every connection in fds or deadline
// passes, reading what arrives; each step runs between the waits (it may
// send more) and receives the endings so far.
inline std::vector<Ending> awaitEnds(const std::vector<int>& fds, Clock::time_point deadline,
                              const std::function<void(const std::vector<Ending>&)>& step = nullptr) {
  std::vector<Ending> ends(fds.size());
  size_t open = fds.size();
  while (open > 0 && Clock::now() < deadline) {
    if (step) step(ends);
    std::vector<pollfd> polls;
    std::vector<size_t> which;
    for (size_t i = 0; i < fds.size(); ++i) {
      if (ends[i].closed != Clock::time_point::max()) continue;
      polls.push_back({fds[i], POLLIN, 0});
      which.push_back(i);
    }
    if (::poll(polls.data(), polls.size(), 100) <= 0) continue;
    for (size_t k = 0; k < polls.size(); ++k) {
      if (polls[k].revents == 0) continue;
      char buf[4096];
      const ssize_t n = ::recv(polls[k].fd, buf, sizeof buf, MSG_DONTWAIT);
      Ending& e = ends[which[k]];
      if (n > 0) {
        e.answered = true;
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        e.closed = Clock::now();
        --open;
      }
    }
  }
  return ends;
}

// Latencies of valid requests sent one after another on fresh connections
// while an attack runs.
class Prober {
 public:
  Prober(uint16_t port, std::string request, std::string expect)
      : port_(port), request_(std::move(request)), expect_(std::move(expect)) {
    thread_ = std::thread([this] { run(); });
  }
  ~Prober() { Stop(); }

  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  std::vector<double> latencies_ms;  // of the correct answers
  std::vector<std::string> failures;

 private:
  void run() {
    while (!stop_) {
      const auto t0 = Clock::now();
      RawClient c(port_);
      std::optional<Reply> r;
      if (c.connected() && c.Send(request_)) r = c.Read(kLiveness);
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      if (!r) {
        failures.push_back(fmt::format("no answer within {} ms", ms));
      } else if (r->status != 200 || r->body.find(expect_) == std::string::npos) {
        failures.push_back(fmt::format("{} {}", r->status, r->body));
      } else {
        latencies_ms.push_back(ms);
      }
      std::this_thread::sleep_for(50ms);
    }
  }

  uint16_t port_;
  std::string request_;
  std::string expect_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

inline double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// The running server as the attacks see it.
struct Target {
  uint16_t port = 0;
  std::string host;  // "127.0.0.1:port"
  std::string session;
  std::string csrf;

  // Fills {host}, {port}, {session} and {csrf} in a request text.
  std::string Fill(std::string text) const {
    const std::pair<std::string, std::string> slots[] = {
        {"{host}", host}, {"{port}", std::to_string(port)}, {"{session}", session}, {"{csrf}", csrf}};
    for (const auto& [name, value] : slots) {
      for (size_t at; (at = text.find(name)) != std::string::npos;) text.replace(at, name.size(), value);
    }
    return text;
  }
  // A request with an exact Host and both tokens.
  std::string Request(const std::string& method, const std::string& path,
                      const std::string& extra = "") const {
    return Fill(method + " " + path +
                " HTTP/1.1\r\nHost: {host}\r\nX-ZUL-Session: {session}\r\nX-ZUL-CSRF: {csrf}\r\n" + extra);
  }
};

inline std::string errorBody(const std::string& code, const std::string& message) {
  return fmt::format("{{\"error\":{{\"code\":\"{}\",\"message\":\"{}\"}}}}\n", code, message);
}

// One request sent whole (by a thread of its own, so that the answer is
// read while a long body still goes out); the answer, if any.
inline std::optional<Reply> sendAndRead(uint16_t port, const std::string& request) {
  RawClient c(port);
  if (!c.connected()) return std::nullopt;
  std::thread sender([&] { c.Send(request); });
  auto r = c.Read(10s);
  sender.join();
  return r;
}

}  // namespace zul::testing::hostile

#endif  // ZUL_TESTS_CLI_HOSTILE_CLIENT_H_
