// The local server over real HTTP on 127.0.0.1: the request envelope, the
// interface page and how connections are treated.
#include "localapi/server.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "localapi/server_impl.h"
#include "browser/fixture.h"
#include "renderer/render.h"
#include "server_fixture.h"
#include "web/asset.h"

namespace zul::localapi {
namespace {

using testing::ErrorBody;
using testing::Exchange;
using testing::LocalServerTest;
using testing::RawClient;
using testing::Reply;

// The exact policy expected on /api/ responses that got past the host, origin, fetch-metadata and
// session checks.
constexpr std::string_view kAPIPolicy = "default-src 'none'; frame-ancestors 'none'; base-uri 'none'";

using testing::ExpectSecurityHeaders;

// Each case is one raw request whose {placeholders} Fill replaces with this server's host, port,
// origin and tokens. The cases fix the order of checks. Host comes first, so even a real ticket
// under a foreign Host gets HOST_REJECTED. Next come Origin and then Sec-Fetch-Site, which is
// refused before any session is looked at. The session is taken only from X-ZUL-Session for the
// API and never from the query. CSRF is required only for POST, so PUT reaches the method check
// and gets 405.
TEST_F(LocalServerTest, SecurityMatrix) {
  // This is a cover ticket for a hash of 64 a's, an object the library does not hold. cover_token
  // keeps the text after the first '=' so the same ticket can be tried at paths of other kinds.
  std::string cover = Target(server_->ticketURL("cover", std::string(64, 'a'), ""));
  std::string cover_token = cover.substr(cover.find('=') + 1);
  const std::string ok = "{\"ok\":true}\n";
  const std::string api = "Host: {host}\r\nX-ZUL-Session: {session}\r\n";
  // Content-Length 13 counts the 12 bytes of {"uri":"u1"} plus the newline after it.
  const std::string post = api + "X-ZUL-CSRF: {csrf}\r\nContent-Length: 13\r\n\r\n{\"uri\":\"u1\"}\n";
  struct Case {
    std::string name;
    std::string request;  // filled by Fill
    int status;
    std::string body;  // exact; for 200 pages, a part of it
  } cases[] = {
      {"api", "GET /api/ping HTTP/1.1\r\n" + api + "\r\n", 200, ok},
      {"host as localhost",
       "GET /api/ping HTTP/1.1\r\nHost: localhost:{port}\r\nX-ZUL-Session: {session}\r\n\r\n", 403,
       ErrorBody("HOST_REJECTED", "invalid local Host")},
      {"page with localhost host", "GET /?session={session} HTTP/1.1\r\nHost: localhost:{port}\r\n\r\n", 403,
       ErrorBody("HOST_REJECTED", "invalid local Host")},
      {"host without port", "GET /api/ping HTTP/1.1\r\nHost: 127.0.0.1\r\nX-ZUL-Session: {session}\r\n\r\n",
       403, ErrorBody("HOST_REJECTED", "invalid local Host")},
      {"host with another port", "GET /style.css HTTP/1.1\r\nHost: 127.0.0.1:1{port}\r\n\r\n", 403,
       ErrorBody("HOST_REJECTED", "invalid local Host")},
      {"host as IPv6 loopback", "GET /style.css HTTP/1.1\r\nHost: [::1]:{port}\r\n\r\n", 403,
       ErrorBody("HOST_REJECTED", "invalid local Host")},
      {"host with a scheme", "GET /style.css HTTP/1.1\r\nHost: {origin}\r\n\r\n", 403,
       ErrorBody("HOST_REJECTED", "invalid local Host")},
      {"no host", "GET /style.css HTTP/1.0\r\n\r\n", 403, ErrorBody("HOST_REJECTED", "invalid local Host")},
      {"foreign origin", "GET /api/ping HTTP/1.1\r\nOrigin: http://evil.example\r\n" + api + "\r\n", 403,
       ErrorBody("ORIGIN_REJECTED", "cross-origin request rejected")},
      {"null origin", "GET /api/ping HTTP/1.1\r\nOrigin: null\r\n" + api + "\r\n", 403,
       ErrorBody("ORIGIN_REJECTED", "cross-origin request rejected")},
      {"localhost origin",
       "GET /style.css HTTP/1.1\r\nHost: {host}\r\nOrigin: http://localhost:{port}\r\n\r\n", 403,
       ErrorBody("ORIGIN_REJECTED", "cross-origin request rejected")},
      {"own origin", "GET /api/ping HTTP/1.1\r\nOrigin: {origin}\r\n" + api + "\r\n", 200, ok},
      {"fetch same-origin", "GET /api/ping HTTP/1.1\r\nSec-Fetch-Site: same-origin\r\n" + api + "\r\n", 200,
       ok},
      {"fetch same-site", "GET /api/ping HTTP/1.1\r\nSec-Fetch-Site: same-site\r\n" + api + "\r\n", 403,
       ErrorBody("FETCH_METADATA_REJECTED", "cross-site request rejected")},
      {"fetch cross-site", "GET /api/ping HTTP/1.1\r\nSec-Fetch-Site: cross-site\r\n" + api + "\r\n", 403,
       ErrorBody("FETCH_METADATA_REJECTED", "cross-site request rejected")},
      {"fetch none", "GET /api/ping HTTP/1.1\r\nSec-Fetch-Site: none\r\n" + api + "\r\n", 403,
       ErrorBody("FETCH_METADATA_REJECTED", "cross-site request rejected")},
      {"fetch metadata before the session",
       "GET /api/ping HTTP/1.1\r\nHost: {host}\r\nSec-Fetch-Site: cross-site\r\n\r\n", 403,
       ErrorBody("FETCH_METADATA_REJECTED", "cross-site request rejected")},
      {"no session", "GET /api/ping HTTP/1.1\r\nHost: {host}\r\n\r\n", 401,
       ErrorBody("SESSION_REQUIRED", "valid local session required")},
      {"wrong session", "GET /api/ping HTTP/1.1\r\nHost: {host}\r\nX-ZUL-Session: {csrf}\r\n\r\n", 401,
       ErrorBody("SESSION_REQUIRED", "valid local session required")},
      {"session in the query", "GET /api/ping?session={session} HTTP/1.1\r\nHost: {host}\r\n\r\n", 401,
       ErrorBody("SESSION_REQUIRED", "valid local session required")},
      {"post", "POST /api/echo HTTP/1.1\r\n" + post, 200, "{\"uri\":\"u1\"}\n"},
      {"post without CSRF",
       "POST /api/echo HTTP/1.1\r\n" + api + "Content-Length: 13\r\n\r\n{\"uri\":\"u1\"}\n", 403,
       ErrorBody("CSRF_REJECTED", "valid CSRF token required")},
      {"post with the session as CSRF",
       "POST /api/echo HTTP/1.1\r\n" + api + "X-ZUL-CSRF: {session}\r\nContent-Length: 2\r\n\r\n{}", 403,
       ErrorBody("CSRF_REJECTED", "valid CSRF token required")},
      {"post without session", "POST /api/echo HTTP/1.1\r\nHost: {host}\r\nX-ZUL-CSRF: {csrf}\r\n\r\n", 401,
       ErrorBody("SESSION_REQUIRED", "valid local session required")},
      {"get without CSRF", "GET /api/ping HTTP/1.1\r\n" + api + "\r\n", 200, ok},
      {"put needs no CSRF, meets the method check", "PUT /api/ping HTTP/1.1\r\n" + api + "\r\n", 405,
       ErrorBody("METHOD_NOT_ALLOWED", "method not allowed")},
      {"post to a GET route", "POST /api/ping HTTP/1.1\r\n" + api + "X-ZUL-CSRF: {csrf}\r\n\r\n", 405,
       ErrorBody("METHOD_NOT_ALLOWED", "method not allowed")},
      {"unknown path", "GET /nope HTTP/1.1\r\nHost: {host}\r\n\r\n", 404,
       ErrorBody("NOT_FOUND", "resource not found")},
      {"api without its slash", "GET /api HTTP/1.1\r\n" + api + "\r\n", 404,
       ErrorBody("NOT_FOUND", "resource not found")},
      {"api in capitals", "GET /API/ping HTTP/1.1\r\n" + api + "\r\n", 404,
       ErrorBody("NOT_FOUND", "resource not found")},
      {"index by name", "GET /index.html HTTP/1.1\r\nHost: {host}\r\n\r\n", 404,
       ErrorBody("NOT_FOUND", "resource not found")},
      {"page without session", "GET / HTTP/1.1\r\nHost: {host}\r\n\r\n", 403,
       ErrorBody("SESSION_REQUIRED", "open the exact local URL printed by zul")},
      {"page with the session header only", "GET / HTTP/1.1\r\n" + api + "\r\n", 403,
       ErrorBody("SESSION_REQUIRED", "open the exact local URL printed by zul")},
      {"page with the CSRF token", "GET /?session={csrf} HTTP/1.1\r\nHost: {host}\r\n\r\n", 403,
       ErrorBody("SESSION_REQUIRED", "open the exact local URL printed by zul")},
      {"page", "GET /?session={session} HTTP/1.1\r\nHost: {host}\r\n\r\n", 200, "{session}"},
      {"style without tokens", "GET /style.css HTTP/1.1\r\nHost: {host}\r\n\r\n", 200, ""},
      {"script without tokens", "POST /app.js HTTP/1.1\r\nHost: {host}\r\n\r\n", 200, ""},
      {"logo without tokens", "GET /logo.svg HTTP/1.1\r\nHost: {host}\r\n\r\n", 200, "<svg"},
      {"cover ticket at /export", "GET /export?ticket=" + cover_token + " HTTP/1.1\r\nHost: {host}\r\n\r\n",
       403, ErrorBody("TICKET_REJECTED", "invalid or expired ticket")},
      {"cover ticket at /content", "GET /content?ticket=" + cover_token + " HTTP/1.1\r\nHost: {host}\r\n\r\n",
       403, ErrorBody("TICKET_REJECTED", "invalid or expired ticket")},
      {"no ticket", "GET /cover HTTP/1.1\r\nHost: {host}\r\n\r\n", 403,
       ErrorBody("TICKET_REJECTED", "invalid or expired ticket")},
      {"made-up ticket", "GET /cover?ticket={session} HTTP/1.1\r\nHost: {host}\r\n\r\n", 403,
       ErrorBody("TICKET_REJECTED", "invalid or expired ticket")},
      {"ticket at its path, object missing", "GET " + cover + " HTTP/1.1\r\nHost: {host}\r\n\r\n", 404,
       ErrorBody("NOT_FOUND", "object not found")},
      {"ticket with a foreign host", "GET " + cover + " HTTP/1.1\r\nHost: evil.example\r\n\r\n", 403,
       ErrorBody("HOST_REJECTED", "invalid local Host")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Exchange(port_, Fill(c.request));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
    // Every response, refusals included, must carry the security headers.
    ExpectSecurityHeaders(*r);
    if (c.status == 200) {
      // Fill runs over the expected body too, so the page case searches the page for the real
      // session token.
      EXPECT_NE(r->body.find(Fill(c.body)), std::string::npos) << r->body;
    } else {
      // Refusals are compared byte for byte and are always JSON.
      EXPECT_EQ(r->body, c.body);
      EXPECT_EQ(r->header("Content-Type"), "application/json; charset=utf-8");
    }
    if (c.status == 405) {
      // Both 405 cases hit /api/ping, a GET-only route, so Allow names GET alone.
      EXPECT_EQ(r->header("Allow"), "GET");
    }
    // Only requests under /api/ that reached routing, answered 200 or 405, are checked for the API
    // policy. The paths /api and /API/ping do not contain " /api/", and the 401 and 403 refusals
    // are left out.
    bool api_passed = c.request.find(" /api/") != std::string::npos && (c.status == 200 || c.status == 405);
    if (api_passed) {
      EXPECT_EQ(r->header("Content-Security-Policy"), kAPIPolicy);
    }
  }
}

// The page, served only with the session in its query, must embed the CSRF token and the version
// text. It must also contain no {{, which shows every template action was substituted.
TEST_F(LocalServerTest, InterfacePageAndAssets) {
  auto page = Exchange(port_, Fill("GET /?session={session} HTTP/1.1\r\nHost: {host}\r\n\r\n"));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(page->header("Content-Security-Policy"), kInterfacePolicy);
  EXPECT_NE(page->body.find(server_->CSRFToken()), std::string::npos);
  EXPECT_NE(page->body.find("0.0.5-alpha"), std::string::npos);
  EXPECT_EQ(page->body.find("{{"), std::string::npos);
  struct Asset {
    std::string path, type;
  } assets[] = {{"/app.js", "text/javascript; charset=utf-8"},
                {"/style.css", "text/css; charset=utf-8"},
                {"/logo.svg", "image/svg+xml"}};
  for (const auto& a : assets) {
    auto r = Exchange(port_, Fill("GET " + a.path + " HTTP/1.1\r\nHost: {host}\r\n\r\n"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << a.path;
    EXPECT_EQ(r->header("Content-Type"), a.type);
    EXPECT_EQ(r->header("Content-Security-Policy"), kInterfacePolicy);
    // Each asset is served byte for byte as web::Asset holds it, looked up by its path without the
    // leading slash, and under the same policy as the page.
    EXPECT_EQ(r->body, std::string(*web::Asset(a.path.substr(1))));
  }
  // HEAD answers the headers of the page without its body.
  RawClient c(port_);
  // HEAD and GET are pipelined on one connection. HEAD reports the asset's full Content-Length yet
  // sends no body, and the GET behind it must still parse, which it would not if a body had
  // followed the HEAD answer.
  ASSERT_TRUE(
      c.Send(Fill("HEAD /style.css HTTP/1.1\r\nHost: {host}\r\n\r\n"
                  "GET /style.css HTTP/1.1\r\nHost: {host}\r\n\r\n")));
  auto head = c.Read(std::chrono::seconds(10), true);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->header("Content-Length"), std::to_string(web::Asset("style.css")->size()));
  auto get = c.Read();
  ASSERT_TRUE(get);
  EXPECT_EQ(get->body, std::string(*web::Asset("style.css")));
}


TEST_F(LocalServerTest, KeepAliveAndRequestsThatEndTheConnection) {
  RawClient c(port_);
  // Two requests on one connection, the second pipelined behind the first.
  ASSERT_TRUE(
      c.Send(Fill("GET /api/ping HTTP/1.1\r\nHost: {host}\r\nX-ZUL-Session: {session}\r\n\r\n"
                  "GET /api/ping HTTP/1.1\r\nHost: {host}\r\nX-ZUL-Session: {session}\r\n\r\n")));
  // Both pipelined answers arrive in order and neither closes the connection.
  for (int i = 0; i < 2; ++i) {
    auto r = c.Read();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_NE(r->header("Connection"), "close");
  }
  // A body the handler leaves unread ends the connection after the answer.
  ASSERT_TRUE(c.Send(Fill("POST /api/ignore HTTP/1.1\r\nHost: {host}\r\nX-ZUL-Session: {session}\r\n"
                          "X-ZUL-CSRF: {csrf}\r\nContent-Length: 100000\r\n\r\n") +
                     std::string(50000, 'x')));
  // Only 50000 of the declared 100000 bytes are sent, so the answer comes before the body is
  // complete. The server then closes rather than wait for the rest.
  auto r = c.Read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->header("Connection"), "close");
  EXPECT_TRUE(c.WaitClosed(std::chrono::seconds(5)));

  // Each broken head uses a fresh connection, since the server closes after answering it. A
  // 17000-byte header line gives 431; a request line that is not HTTP and a header line without a
  // colon both give 400.
  struct Broken {
    std::string name, request, status_line;
  } broken[] = {
      {"head too long", "GET / HTTP/1.1\r\nX-Pad: " + std::string(17000, 'a') + "\r\n\r\n", "431"},
      {"not HTTP", "HELLO\r\n\r\n", "400"},
      {"bad header line", "GET / HTTP/1.1\r\nno colon here\r\n\r\n", "400"},
  };
  for (const auto& b : broken) {
    SCOPED_TRACE(b.name);
    RawClient bc(port_);
    ASSERT_TRUE(bc.Send(b.request));
    auto reply = bc.Read();
    ASSERT_TRUE(reply);
    EXPECT_EQ(std::to_string(reply->status), b.status_line);
    ExpectSecurityHeaders(*reply);
    EXPECT_TRUE(bc.WaitClosed(std::chrono::seconds(5)));
  }
}

// 3 << 20 is 3145728 bytes, sent with Content-Length and sent chunked. A third case has no body
// headers at all, which the handler sees as size 0.
TEST_F(LocalServerTest, BodiesStreamToTheHandler) {
  const std::string head =
      "POST /api/size HTTP/1.1\r\nHost: {host}\r\nX-ZUL-Session: {session}\r\nX-ZUL-CSRF: {csrf}\r\n";
  std::string big(3 << 20, 'z');
  std::string chunked;
  // Chunks of 100000 bytes give 31 full ones and a last one of 45728 bytes, each preceded by its
  // size in hex. A zero-size chunk with one trailer line ends the body.
  for (size_t at = 0; at < big.size(); at += 100000) {
    std::string part = big.substr(at, 100000);
    chunked += fmt::format("{:x}\r\n{}\r\n", part.size(), part);
  }
  chunked += "0\r\nX-Trailer: t\r\n\r\n";
  struct Case {
    std::string name, request, body;
  } cases[] = {
      {"by length", Fill(head) + "Content-Length: " + std::to_string(big.size()) + "\r\n\r\n" + big,
       "{\"size\":3145728}\n"},
      {"chunked", Fill(head) + "Transfer-Encoding: chunked\r\n\r\n" + chunked, "{\"size\":3145728}\n"},
      {"empty", Fill(head) + "\r\n", "{\"size\":0}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(port_);
    // Sending on its own thread lets Read run while the 3 MiB request is still being written. The
    // test therefore does not rely on socket buffers holding the whole request.
    std::thread sender([&] { client.Send(c.request); });
    auto r = client.Read();
    sender.join();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, c.body);
    // A body the handler read in full leaves the connection open for further requests.
    EXPECT_NE(r->header("Connection"), "close");
  }
  // A client that waits for "100 Continue" gets it when the body is read.
  RawClient waiting(port_);
  ASSERT_TRUE(waiting.Send(Fill(head) + "Content-Length: 5\r\nExpect: 100-continue\r\n\r\n"));
  // The body follows only after a pause, and the handler still counts exactly its 5 bytes.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(waiting.Send("abcde"));
  auto r = waiting.Read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "{\"size\":5}\n");
}

// /api/hold stays in its handler until gate_ is released, and WaitEntered(1) waits until one
// request is inside it. Meanwhile one client dribbles its head one byte a second. Twenty pings,
// each expected within a second, are sent 100 ms apart.
TEST_F(LocalServerTest, SlowHandlersAndSlowClientsHoldNoOneUp) {
  // A handler that blocks.
  std::thread held([&] { Get("/api/hold"); });
  ASSERT_TRUE(gate_->WaitEntered(1));
  // A client that sends its head one byte a second.
  RawClient slow(port_);
  ASSERT_TRUE(slow.connected());
  auto start = std::chrono::steady_clock::now();
  std::atomic<bool> cut{false};
  std::thread trickle([&] {
    std::string request = Fill("GET /api/ping HTTP/1.1\r\nHost: {host}\r\nX-ZUL-Session: {session}\r\n\r\n");
    // The flag cut stops the trickle once the server has closed the slow connection, so the thread
    // does not keep sending into it.
    for (size_t i = 0; i < request.size() && !cut; ++i) {
      if (!slow.Send(request.substr(i, 1))) break;
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  });
  // Others are answered at once meanwhile.
  for (int i = 0; i < 20; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    auto r = Get("/api/ping");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // The slow head must be cut off while still far from complete, between 4.5 and 7 seconds after
  // the connection opened.
  EXPECT_TRUE(slow.WaitClosed(std::chrono::seconds(8)));
  cut = true;
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(4500));
  EXPECT_LE(took, std::chrono::milliseconds(7000));
  trickle.join();
  // The held handler is let go only after these checks, so it stayed blocked for the whole test.
  gate_->Release();
  held.join();
}

// Shutdown closes an idle connection within five seconds but waits for a request inside its
// handler, so 200 ms after starting it has not returned. Once released, the held request is
// answered with body {"cut":false} and Connection: close. Shutdown then succeeds and new
// connections are refused. A second Shutdown succeeds, and Start fails.
TEST_F(LocalServerTest, ShutdownLetsARequestInFlightFinish) {
  auto reply = std::async(std::launch::async, [&] { return Get("/api/hold"); });
  ASSERT_TRUE(gate_->WaitEntered(1));
  RawClient idle(port_);  // connected, no request yet
  ASSERT_TRUE(idle.connected());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto done = std::async(std::launch::async, [&] {
    return server_->Shutdown(platform::Context::WithTimeout(std::chrono::seconds(10)));
  });
  EXPECT_TRUE(idle.WaitClosed(std::chrono::seconds(5)));
  EXPECT_EQ(done.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  gate_->Release();
  auto r = reply.get();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "{\"cut\":false}\n");
  EXPECT_EQ(r->header("Connection"), "close");
  EXPECT_TRUE(done.get());
  RawClient after(port_);
  EXPECT_FALSE(after.connected());
  EXPECT_TRUE(server_->Shutdown(platform::Context()));  // a second time does nothing
  EXPECT_FALSE(server_->Start());
}

// With a 300 ms deadline and the handler never released, Shutdown returns well within three
// seconds. Its error names the one connection it closed, and the held request ends without any
// answer.
TEST_F(LocalServerTest, ShutdownCutsOffWhatOutlivesItsDeadline) {
  auto reply = std::async(std::launch::async, [&] { return Get("/api/hold"); });
  ASSERT_TRUE(gate_->WaitEntered(1));
  auto t0 = std::chrono::steady_clock::now();
  auto done = server_->Shutdown(platform::Context::WithTimeout(std::chrono::milliseconds(300)));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message(),
            "shutdown: 1 connection(s) still open were closed: context deadline exceeded");
  EXPECT_FALSE(reply.get());  // the connection closed without an answer
}

// The fixture has already started server_, so a second Start fails with this message.
TEST_F(LocalServerTest, StartTwiceFails) {
  auto again = server_->Start();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "server already started");
}

}  // namespace
}  // namespace zul::localapi
