#include "cli/browse_attacks.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace zul::testing::hostile {

using namespace std::string_literals;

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

}  // namespace zul::testing::hostile
