// A started local server over a real library, with a small API installed,
// for tests that speak HTTP to it on 127.0.0.1.
#ifndef ZUL_TESTS_LOCALAPI_SERVER_FIXTURE_H_
#define ZUL_TESTS_LOCALAPI_SERVER_FIXTURE_H_

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "localapi/server.h"
#include "localapi/tickets.h"
#include "http/raw_client.h"
#include "storage/cartridges.h"
#include "storage/temp_dir.h"

namespace zul::localapi::testing {

using http::testing::Exchange;
using http::testing::RawClient;
using http::testing::Reply;

// Holds the "/api/hold" handler until released (or until its context ends).
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  int entered = 0;
  bool released = false;

  // Waits until n handlers are inside; false after 10 s.
  bool WaitEntered(int n) {
    std::unique_lock<std::mutex> lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return entered >= n; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mu);
    released = true;
    cv.notify_all();
  }
};

// The routes the tests add: a GET, a JSON POST, a POST that counts its
// body, a POST that leaves its body unread and a GET that waits.
inline http::Handler TestAPI(std::shared_ptr<Gate> gate) {
  return [gate](http::Request& r, http::Response& w) {
    using platform::Json;
    std::string_view path = r.Path();
    if (path == "/api/ping") {
      if (!http::method(w, r, "GET")) return;
      return http::writeJSON(w, Json::Object({{"ok", Json::Bool(true)}}));
    }
    if (path == "/api/echo") {
      if (!http::method(w, r, "POST")) return;
      std::string uri;
      if (!http::decodeJSON(w, r, "echo", {{"uri", platform::ReadString("echo", "uri", &uri)}})) return;
      return http::writeJSON(w, Json::Object({{"uri", Json::String(uri)}}));
    }
    if (path == "/api/size") {
      if (!http::method(w, r, "POST")) return;
      char buf[65536];
      int64_t total = 0;
      while (total < (int64_t{64} << 20)) {
        auto n = r.ReadBody(buf, sizeof buf);
        if (!n) return http::writeError(w, 400, Code::kInvalidRequest, n.error().message());
        if (*n == 0) break;
        total += static_cast<int64_t>(*n);
      }
      return http::writeJSON(w, Json::Object({{"size", Json::Int(total)}}));
    }
    if (path == "/api/ignore") return http::writeJSON(w, Json::Object({{"ok", Json::Bool(true)}}));
    if (path == "/api/hold") {
      std::unique_lock<std::mutex> lock(gate->mu);
      ++gate->entered;
      gate->cv.notify_all();
      while (!gate->released && !r.Ctx().done()) gate->cv.wait_for(lock, std::chrono::milliseconds(10));
      return http::writeJSON(w, Json::Object({{"cut", Json::Bool(r.Ctx().done())}}));
    }
    http::writeError(w, 404, Code::kNotFound, "API operation not found");
  };
}

class LocalServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    library_ = storage::testing::MustOpen(dir_.path());
    ASSERT_TRUE(library_);
    auto s = Server::New(library_, "127.0.0.1", 0);
    ASSERT_TRUE(s) << s.error().message();
    server_ = std::move(*s);
    for (const char* path : {"/api/ping", "/api/echo", "/api/size", "/api/ignore", "/api/hold"}) {
      server_->AddRoute({path, "", TestAPI(gate_)});
    }
    server_->SetClock([this] {
      return TicketClock::time_point{} + std::chrono::hours(1) + std::chrono::milliseconds(now_ms_.load());
    });
    auto started = server_->Start();
    ASSERT_TRUE(started) << started.error().message();
    std::string origin = server_->Origin();
    port_ = static_cast<uint16_t>(std::stoi(origin.substr(origin.rfind(':') + 1)));
    host_ = origin.substr(std::string("http://").size());
  }
  void TearDown() override {
    gate_->Release();
    if (server_) (void)server_->Shutdown(platform::Context::WithTimeout(std::chrono::seconds(5)));
  }

  // Fills {host}, {port}, {origin}, {session} and {csrf} in a request text.
  std::string Fill(std::string text) const {
    struct Slot {
      std::string name, value;
    } slots[] = {{"{host}", host_},
                 {"{port}", std::to_string(port_)},
                 {"{origin}", server_->Origin()},
                 {"{session}", server_->SessionToken()},
                 {"{csrf}", server_->CSRFToken()}};
    for (const auto& s : slots) {
      for (size_t at; (at = text.find(s.name)) != std::string::npos;)
        text.replace(at, s.name.size(), s.value);
    }
    return text;
  }

  // A GET of target with the exact Host and the session header.
  std::optional<Reply> Get(const std::string& target) {
    return Exchange(port_,
                    Fill("GET " + target + " HTTP/1.1\r\nHost: {host}\r\nX-ZUL-Session: {session}\r\n\r\n"));
  }

  // The path and query of a link the server issued.
  std::string Target(const std::string& url) const { return url.substr(server_->Origin().size()); }

  // Moves the ticket clock.
  void Advance(std::chrono::milliseconds d) { now_ms_ += d.count(); }

  storage::testing::TempDir dir_;
  std::shared_ptr<storage::Library> library_;
  std::unique_ptr<Server> server_;
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
  std::atomic<int64_t> now_ms_{0};
  uint16_t port_ = 0;
  std::string host_;
};

inline std::string ErrorBody(const std::string& code, const std::string& message) {
  return fmt::format("{{\"error\":{{\"code\":\"{}\",\"message\":\"{}\"}}}}\n", code, message);
}

// The headers every answer of the local server carries.
inline void ExpectSecurityHeaders(const Reply& r) {
  EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(r.header("Referrer-Policy"), "no-referrer");
  EXPECT_EQ(r.header("Cross-Origin-Resource-Policy"), "same-origin");
}

}  // namespace zul::localapi::testing

#endif  // ZUL_TESTS_LOCALAPI_SERVER_FIXTURE_H_
