// `zul browse` under a hostile local client: a thousand connections at
// once, slowloris heads, oversized heads and bodies, pipelined garbage and
// DNS-rebinding Host headers. Throughout each attack a prober keeps asking
// for the status with the session token; every probe must be answered
// correctly and soon, and the server's resident memory must stay bounded.
// The latencies and memory figures are printed for the record.
#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "http/raw_client.h"
#include "cli/browser_process.h"
#include "cli/zul_runner.h"

namespace zul::testing {
namespace {

using http::testing::RawClient;
using http::testing::Reply;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using namespace std::string_literals;
namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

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

// Growth of the server's peak resident memory over its size before the
// attacks: the connection cap times the per-connection buffers, plus the
// bounded request bodies, is far below it. The sanitizers keep freed
// memory in quarantine and shadow every byte.
constexpr long kGrowthBoundKiB = kSanitized ? 1024 * 1024 : 256 * 1024;

// A plain connection to 127.0.0.1:port, for attacks that hold many.
int connectTo(uint16_t port) {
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

bool sendAll(int fd, std::string_view bytes) {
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
std::vector<Ending> awaitEnds(const std::vector<int>& fds, Clock::time_point deadline,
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

double percentile(std::vector<double> v, double p) {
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

std::string errorBody(const std::string& code, const std::string& message) {
  return fmt::format("{{\"error\":{{\"code\":\"{}\",\"message\":\"{}\"}}}}\n", code, message);
}

// One request sent whole (by a thread of its own, so that the answer is
// read while a long body still goes out); the answer, if any.
std::optional<Reply> sendAndRead(uint16_t port, const std::string& request) {
  RawClient c(port);
  if (!c.connected()) return std::nullopt;
  std::thread sender([&] { c.Send(request); });
  auto r = c.Read(10s);
  sender.join();
  return r;
}

// ---- the attacks ----

// Many connections at once, each holding a head of 15 KB that never ends:
// the server holds them all, answers the prober meanwhile, and cuts every
// one at the head deadline.
void heldConnections(const Target& t, size_t count) {
  const std::string partial =
      t.Fill("GET /api/status HTTP/1.1\r\nHost: {host}\r\nX-Pad: ") + std::string(15000, 'p');
  std::vector<int> fds;
  // Each connection's head deadline runs from its own first byte: opening
  // two thousand of them takes seconds on a loaded machine.
  std::vector<Clock::time_point> first_byte;
  for (size_t i = 0; i < count; ++i) {
    const int fd = connectTo(t.port);
    if (fd < 0) break;
    fds.push_back(fd);
    first_byte.push_back(Clock::now());
    sendAll(fd, partial);
  }
  EXPECT_EQ(fds.size(), count);
  if (fds.empty()) return;
  const auto ends = awaitEnds(fds, first_byte.back() + kHeadDeadline + kCutSlack);
  int still_open = 0, answered = 0, early = 0;
  for (size_t i = 0; i < ends.size(); ++i) {
    const Ending& e = ends[i];
    still_open += e.closed == Clock::time_point::max();
    answered += e.answered;
    early += e.closed < first_byte[i] + kHeadDeadline - 500ms;
  }
  EXPECT_EQ(still_open, 0) << "connections outlived the head deadline";
  EXPECT_EQ(answered, 0);
  EXPECT_EQ(early, 0) << "connections cut before the head deadline";
  for (int fd : fds) ::close(fd);
}

// Slowloris: 200 connections trickle a head that never ends, one byte per
// connection every 100 ms; half of them first send a valid request on the
// same connection, so their head deadline starts with the second head.
void slowloris(const Target& t) {
  constexpr int kConnections = 200;
  const std::string valid = t.Request("GET", "/api/status", "\r\n");
  const std::string endless =
      t.Fill("GET /api/status HTTP/1.1\r\nHost: {host}\r\nX-Slow: ") + std::string(4000, 's');
  std::vector<int> fds;
  // The kept-alive half: one answered request each, then the trickle.
  for (int i = 0; i < kConnections / 2; ++i) {
    const int fd = connectTo(t.port);
    ASSERT_GE(fd, 0);
    fds.push_back(fd);
    ASSERT_TRUE(sendAll(fd, valid));
    char buf[4096];
    pollfd p{fd, POLLIN, 0};
    ASSERT_GT(::poll(&p, 1, 5000), 0);
    ASSERT_GT(::recv(fd, buf, sizeof buf, 0), 0);
  }
  // The other half connects only now, as its head deadline runs from the
  // connection.
  for (int i = 0; i < kConnections / 2; ++i) {
    const int fd = connectTo(t.port);
    ASSERT_GE(fd, 0);
    fds.push_back(fd);
  }
  const auto start = Clock::now();
  size_t sent = 0;
  auto last = Clock::time_point{};
  const auto ends = awaitEnds(fds, start + kHeadDeadline + kCutSlack, [&](const std::vector<Ending>& ends) {
    if (Clock::now() - last < 100ms || sent >= endless.size()) return;
    last = Clock::now();
    for (size_t i = 0; i < fds.size(); ++i) {
      if (ends[i].closed == Clock::time_point::max()) sendAll(fds[i], endless.substr(sent, 1));
    }
    ++sent;
  });
  for (size_t i = 0; i < ends.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE(ends[i].closed, Clock::time_point::max()) << "a trickling head outlived the head deadline";
    EXPECT_FALSE(ends[i].answered);
    EXPECT_GE(ends[i].closed - start, kHeadDeadline - 500ms);
  }
  for (int fd : fds) ::close(fd);
}

// Heads beyond the limit and bodies beyond a route's cap, sent at full
// speed by four clients at once each.
void oversized(const Target& t) {
  const std::string mib(1 << 20, 'a');
  std::string many_lines;
  for (int i = 0; i < 100000; ++i) many_lines += "X-A: b\r\n";
  const std::string boundary = "hostileBoundary";
  auto multipart = [&](const std::string& parts) {
    return t.Request("POST", "/api/import",
                     "Content-Type: multipart/form-data; boundary=" + boundary +
                         "\r\nContent-Length: " + std::to_string(parts.size()) + "\r\n\r\n" + parts);
  };
  const std::string big_file =
      "--" + boundary + "\r\nContent-Disposition: form-data; name=\"files\"; filename=\"a.zul.png\"\r\n\r\n" +
      std::string(3 << 20, 'c') + "\r\n--" + boundary + "--\r\n";
  std::string fields;
  for (int i = 0; i < 12; ++i) {
    fields += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\n" +
              std::string(2 << 20, 'f') + "\r\n";
  }
  fields += "--" + boundary + "--\r\n";
  const std::string offline = "{\"offline\":true}";
  const std::string too_long = "431 Request Header Fields Too Large";
  const struct {
    std::string name;
    std::string request;
    int status;
    std::string body;
  } cases[] = {
      {"one long header line",
       t.Fill("GET /api/status HTTP/1.1\r\nHost: {host}\r\nX-Pad: ") + mib + "\r\n\r\n", 431, too_long},
      {"many header lines", t.Fill("GET /api/status HTTP/1.1\r\nHost: {host}\r\n") + many_lines + "\r\n", 431,
       too_long},
      {"long target", "GET /" + mib + " HTTP/1.1\r\n" + t.Fill("Host: {host}\r\n\r\n"), 431, too_long},
      {"length beyond any number",
       t.Request("POST", "/api/config/offline", "Content-Length: 99999999999999999999999\r\n\r\n") + offline,
       400, "400 Bad Request"},
      {"JSON body beyond 64 KiB",
       t.Request("POST", "/api/config/offline",
                 fmt::format("Content-Length: {}\r\n\r\n", offline.size() + mib.size())) +
           offline + std::string(mib.size(), ' '),
       400, errorBody("INVALID_JSON", "request must contain one JSON document")},
      {"JSON body declared at a terabyte",
       t.Request("POST", "/api/config/offline", "Content-Length: 1000000000000\r\n\r\n") +
           "{\"offline\":" + mib,
       400, errorBody("INVALID_JSON", "invalid request JSON")},
      {"chunked JSON body beyond 64 KiB",
       t.Request("POST", "/api/config/offline", "Transfer-Encoding: chunked\r\n\r\n") + "fffffffffff\r\n" +
           mib,
       400, errorBody("INVALID_JSON", "invalid request JSON")},
      {"uploaded file beyond 2 MiB", multipart(big_file), 413,
       errorBody("UPLOAD_TOO_LARGE", "cartridge exceeds 2 MiB")},
      {"upload beyond 21 MiB", multipart(fields), 400,
       errorBody("INVALID_UPLOAD", "upload could not be read")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::optional<Reply>> replies(4);
    std::vector<std::thread> clients;
    for (auto& reply : replies) clients.emplace_back([&] { reply = sendAndRead(t.port, c.request); });
    for (auto& client : clients) client.join();
    for (const auto& r : replies) {
      ASSERT_TRUE(r);
      EXPECT_EQ(r->status, c.status);
      EXPECT_EQ(r->body, c.body);
      EXPECT_EQ(r->header("Connection"), "close");
    }
  }
}

// Garbage after valid requests on one connection, and binary junk: the
// valid requests are answered, the garbage ends the connection.
void garbage(const Target& t) {
  std::mt19937 random(21);
  std::string junk(65536, '\0');
  for (char& c : junk) c = static_cast<char>(random());
  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred += t.Request("GET", "/api/status", "\r\n");
  const std::string bad_request = "400 Bad Request";
  const struct {
    std::string name;
    std::string bytes;
    bool half_close;         // the client ends its side after the bytes
    int valid;               // answers 200 expected first
    std::string final_body;  // of the answer that ends the connection; no answer at all when empty
  } cases[] = {
      {"valid then junk", t.Request("GET", "/api/status", "\r\n") + "\x01\xfe\x00junk\r\n\r\n"s, false, 1,
       bad_request},
      {"a hundred pipelined then junk", hundred + std::string("\x7f\x80\r\n\r\n"), false, 100, bad_request},
      {"valid then a header line without colon",
       t.Request("GET", "/api/status", "\r\n") + "GET / HTTP/1.1\r\n\x80\x81\x82\r\n\r\n", false, 1,
       bad_request},
      {"binary junk", "\x00"s + junk, false, 0, bad_request},
      {"a body shorter than its length, then the end",
       t.Request("POST", "/api/config/offline", "Content-Length: 100\r\n\r\n") + "{\"offline\":", true, 0,
       errorBody("INVALID_JSON", "invalid request JSON")},
      {"an unfinished head, then the end", t.Request("GET", "/api/status", "X-Unfinished: ab"), true, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Ten clients at once each.
    std::vector<std::thread> clients;
    for (int k = 0; k < 10; ++k) {
      clients.emplace_back([&] {
        const int fd = connectTo(t.port);
        ASSERT_GE(fd, 0);
        sendAll(fd, c.bytes);
        if (c.half_close) ::shutdown(fd, SHUT_WR);
        std::string in;
        bool closed = false;
        const auto deadline = Clock::now() + 10s;
        while (!closed && Clock::now() < deadline) {
          pollfd p{fd, POLLIN, 0};
          if (::poll(&p, 1, 100) <= 0) continue;
          char buf[65536];
          const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
          closed = n <= 0;
          if (n > 0) in.append(buf, static_cast<size_t>(n));
        }
        ::close(fd);
        EXPECT_TRUE(closed) << "the server kept the connection";
        int ok = 0;
        for (size_t at = 0; (at = in.find("HTTP/1.1 200 OK\r\n", at)) != std::string::npos; ++at) ++ok;
        EXPECT_EQ(ok, c.valid);
        if (c.final_body.empty()) {
          EXPECT_EQ(in, "");
        } else {
          EXPECT_TRUE(in.ends_with("\r\n\r\n" + c.final_body))
              << in.substr(in.size() > 300 ? in.size() - 300 : 0);
        }
      });
    }
    for (auto& client : clients) client.join();
  }
}

// A page of another name that resolves to 127.0.0.1 (DNS rebinding) sends
// its requests with its own name as the Host: refused before any handler,
// even with the tokens in hand, so the offline switch never turns.
void rebinding(const Target& t) {
  const std::string port = std::to_string(t.port);
  const std::string hosts[] = {
      "attacker.example:" + port,
      "attacker.example",
      "ATTACKER.EXAMPLE:" + port,
      "attacker.example.:" + port,
      "localhost:" + port,
      "LocalHost:" + port,
      "localhost.:" + port,
      "127.0.0.1.:" + port,
      "127.0.0.1:" + port + ".",
      "127.0.0.1:0" + port,
      "127.0.0.1:+" + port,
      "2130706433:" + port,
      "0x7f.1:" + port,
      "0x7f000001:" + port,
      "017700000001:" + port,
      "127.1:" + port,
      "127.000.000.001:" + port,
      "[::ffff:127.0.0.1]:" + port,
      "[::ffff:7f00:1]:" + port,
      "[0:0:0:0:0:0:0:1]:" + port,
      "user@127.0.0.1:" + port,
      "127.0.0.1:" + port + "@attacker.example",
      "127.0.0.1:" + port + ", attacker.example",
      "attacker.example, 127.0.0.1:" + port,
      "127.0.0.1%2e:" + port,
      "",
  };
  const std::string rejected = errorBody("HOST_REJECTED", "invalid local Host");
  for (const auto& host : hosts) {
    SCOPED_TRACE(host);
    std::string request = "POST /api/config/offline HTTP/1.1\r\nHost: " + host +
                          t.Fill("\r\nX-ZUL-Session: {session}\r\nX-ZUL-CSRF: {csrf}\r\n") +
                          "Origin: http://" + host + "\r\nContent-Length: 16\r\n\r\n{\"offline\":true}";
    auto r = sendAndRead(t.port, request);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403);
    EXPECT_EQ(r->body, rejected);
  }
}

class BrowseHostileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tmp_ / "run");
    fs::create_directories(tmp_ / "empty-bin");
  }
  TempDir tmp_;
};

TEST_F(BrowseHostileTest, ServesValidRequestsWithinBoundedMemoryUnderAttack) {
  // The server starts under the soft descriptor limit most sessions have;
  // the test itself holds two thousand sockets and raises its own.
  rlimit files{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
  if (files.rlim_max != RLIM_INFINITY && files.rlim_max < 2200) {
    GTEST_SKIP() << "the hard descriptor limit (" << files.rlim_max
                 << ") leaves no room for 2000 connections";
  }
  rlimit session_default = files;
  session_default.rlim_cur = std::min<rlim_t>(1024, files.rlim_max);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &session_default), 0);
  Browser b({"--data-dir", tmp_ / "lib", "browse", "--no-open", "--port", "0"},
            {{"PATH", tmp_ / "empty-bin"}, {"XDG_RUNTIME_DIR", tmp_ / "run"}});
  files.rlim_cur = files.rlim_max;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);

  std::smatch m;
  const std::string out = b.ReadUntil("Ctrl+C to stop.\n");
  ASSERT_TRUE(
      std::regex_search(out, m, std::regex("http://(127\\.0\\.0\\.1:([0-9]+))/\\?session=([0-9a-f]{64})")))
      << out;
  Target t;
  t.host = m[1];
  t.port = static_cast<uint16_t>(std::stoi(m[2]));
  t.session = m[3];
  // The CSRF token is on the page the session opens.
  auto page = sendAndRead(t.port, t.Fill("GET /?session={session} HTTP/1.1\r\nHost: {host}\r\n\r\n"));
  ASSERT_TRUE(page && page->status == 200);
  std::smatch csrf;
  ASSERT_TRUE(std::regex_search(page->body, csrf, std::regex("name=\"zul-csrf\" content=\"([0-9a-f]{64})\"")))
      << page->body;
  t.csrf = csrf[1];
  ASSERT_FALSE(t.csrf.empty());

  // The probe also shows that no attack turned the offline switch.
  const std::string probe = t.Request("GET", "/api/status", "Connection: close\r\n\r\n");
  const std::string unchanged = "\"offline\":false";
  auto first = sendAndRead(t.port, probe);
  ASSERT_TRUE(first && first->status == 200);
  ASSERT_NE(first->body.find(unchanged), std::string::npos) << first->body;

  const struct {
    std::string name;
    std::function<void(const Target&)> run;
  } attacks[] = {
      {"1000 connections", [](const Target& t) { heldConnections(t, 1000); }},
      // More than the 1024 descriptors a session usually starts the
      // server with, within its cap of 2048 connections.
      {"2000 connections", [](const Target& t) { heldConnections(t, 2000); }},
      {"slowloris", slowloris},
      {"oversized heads and bodies", oversized},
      {"pipelined garbage", garbage},
      {"DNS-rebinding Host", rebinding},
  };
  const long start = statusKiB(b.pid(), "VmRSS");
  for (const auto& attack : attacks) {
    SCOPED_TRACE(attack.name);
    const bool peak_reset = resetPeak(b.pid());
    const long before = statusKiB(b.pid(), "VmRSS");
    Prober prober(t.port, probe, unchanged);
    attack.run(t);
    std::this_thread::sleep_for(200ms);
    prober.Stop();
    const long after = statusKiB(b.pid(), "VmRSS");
    const long peak = statusKiB(b.pid(), "VmHWM");
    std::printf(
        "[ hostile  ] %-26s probes %3zu  p50 %7.1f ms  p99 %7.1f ms  max %7.1f ms  rss %6ld -> %6ld KiB  "
        "peak %6ld KiB%s\n",
        attack.name.c_str(), prober.latencies_ms.size(), percentile(prober.latencies_ms, 0.5),
        percentile(prober.latencies_ms, 0.99), percentile(prober.latencies_ms, 1.0), before, after, peak,
        peak_reset ? "" : " (since start)");
    std::fflush(stdout);
    EXPECT_TRUE(prober.failures.empty())
        << prober.failures.size() << " probes failed, the first: " << prober.failures.front();
    EXPECT_GE(prober.latencies_ms.size(), 3u);
    EXPECT_LT(peak - start, kGrowthBoundKiB) << "the server's memory grew beyond its bound";
  }
  // And the switch does turn for the server's own page.
  auto own = sendAndRead(
      t.port, t.Request("POST", "/api/config/offline", "Content-Length: 16\r\n\r\n") + "{\"offline\":true}");
  ASSERT_TRUE(own);
  EXPECT_EQ(own->body, "{\"offline\":true}\n");
  EXPECT_EQ(b.Stop(SIGINT, 10s), 0);
}

}  // namespace
}  // namespace zul::testing
