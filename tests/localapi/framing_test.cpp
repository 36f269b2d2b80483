// How the local server reads the framing of a raw request: transfer codings,
// repeated and empty header fields, and the absolute form of a target. Each
// request goes on a connection of its own; the table gives the status and
// whether the server ends the connection after answering.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "server_fixture.h"

namespace zul::localapi {
namespace {

using testing::LocalServerTest;
using testing::RawClient;

// Each case goes out on a fresh connection, so a connection the server ends or leaves misaligned
// cannot spoil the next case; Fill swaps the {host}, {port}, {origin}, {session} and {csrf} slots
// just before sending.
TEST_F(LocalServerTest, FramingOfRawRequests) {
  // These are the Host, session and CSRF lines most cases share; the Host-line cases write their
  // own head instead.
  const std::string api = "Host: {host}\r\nX-ZUL-Session: {session}\r\nX-ZUL-CSRF: {csrf}\r\n";
  // The chunk size "d" is hex 13, which is exactly the 12 bytes of {"uri":"u1"} plus the newline;
  // the zero-size chunk and the empty line then end the body, so "/api/echo" answers 200 with uri
  // "u1".
  const std::string chunked_body = "d\r\n{\"uri\":\"u1\"}\n\r\n0\r\n\r\n";
  // What a server that ignores the coding would serve as a second request.
  const std::string smuggled = "GET /api/ping HTTP/1.1\r\nHost: {host}\r\nX-ZUL-Session: {session}\r\n\r\n";
  // When closes is false, the loop also checks that the same connection still serves a second
  // request.
  struct Case {
    std::string name;
    std::string request;  // filled by Fill
    int status;
    bool closes;
  } cases[] = {
      {"chunked", "POST /api/echo HTTP/1.1\r\n" + api + "Transfer-Encoding: chunked\r\n\r\n" + chunked_body, 200,
       false},
      {"chunked in capitals", "POST /api/echo HTTP/1.1\r\n" + api + "Transfer-Encoding: CHUNKED\r\n\r\n" + chunked_body,
       200, false},
      {"unknown coding", "POST /api/echo HTTP/1.1\r\n" + api + "Transfer-Encoding: xchunked\r\n\r\n" + smuggled, 400,
       true},
      {"chunked not final",
       "POST /api/echo HTTP/1.1\r\n" + api + "Transfer-Encoding: chunked, gzip\r\n\r\n" + chunked_body, 400, true},
      {"chunked twice",
       "POST /api/echo HTTP/1.1\r\n" + api + "Transfer-Encoding: chunked, chunked\r\n\r\n" + chunked_body, 400, true},
      {"empty coding list", "POST /api/echo HTTP/1.1\r\n" + api + "Transfer-Encoding: ,\r\n\r\n" + smuggled, 400,
       true},
      {"gzip before chunked",
       "POST /api/echo HTTP/1.1\r\n" + api + "Transfer-Encoding: gzip, chunked\r\n\r\n" + chunked_body, 501, true},
      {"gzip on a line of its own",
       "POST /api/echo HTTP/1.1\r\n" + api + "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n" +
           chunked_body,
       501, true},
      {"coding and length",
       "POST /api/echo HTTP/1.1\r\n" + api + "Transfer-Encoding: chunked\r\nContent-Length: 13\r\n\r\n" +
           chunked_body,
       400, true},
      {"two Host lines, the right one first",
       "GET /api/ping HTTP/1.1\r\nHost: {host}\r\nHost: evil.example\r\nX-ZUL-Session: {session}\r\n\r\n", 400,
       true},
      {"two equal Host lines", "GET /style.css HTTP/1.1\r\nHost: {host}\r\nHost: {host}\r\n\r\n", 400, true},
      {"empty Origin", "GET /api/ping HTTP/1.1\r\n" + api + "Origin:\r\n\r\n", 403, false},
      {"our Origin, then another", "GET /api/ping HTTP/1.1\r\n" + api + "Origin: {origin}\r\nOrigin: null\r\n\r\n",
       403, false},
      {"empty fetch metadata", "GET /api/ping HTTP/1.1\r\n" + api + "Sec-Fetch-Site: \r\n\r\n", 403, false},
      {"same-origin, then cross-site",
       "GET /api/ping HTTP/1.1\r\n" + api + "Sec-Fetch-Site: same-origin\r\nSec-Fetch-Site: cross-site\r\n\r\n", 403,
       false},
      {"absolute form", "GET http://{host}/api/ping HTTP/1.1\r\n" + api + "\r\n", 200, false},
      {"absolute form with an empty path", "GET HTTP://{host}?session={session} HTTP/1.1\r\nHost: {host}\r\n\r\n",
       200, false},
      {"absolute form names another host",
       "GET http://localhost:{port}/api/ping HTTP/1.1\r\n" + api + "\r\n", 403, false},
      {"absolute form with user information",
       "GET http://user@{host}/api/ping HTTP/1.1\r\n" + api + "\r\n", 403, false},
  };
  // For "chunked", the echo answers 200 and the connection stays open, so the smuggled ping is
  // sent for real and must get its own 200.
  for (const auto& c : cases) {
    // All cases share one test, so the trace names the failing case in every message.
    SCOPED_TRACE(c.name);
    RawClient client(port_);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.Send(Fill(c.request)));
    auto reply = client.Read();
    ASSERT_TRUE(reply);
    // The body is printed on a mismatch, which shows the server's error code.
    EXPECT_EQ(reply->status, c.status) << reply->body;
    if (c.closes) {
      // Nothing after the refused head is served.
      EXPECT_FALSE(client.Read(std::chrono::seconds(5)));
      // A closing case must end the connection within 10 s; continue skips the follow-up, which
      // could not be sent anyway.
      EXPECT_TRUE(client.WaitClosed(std::chrono::seconds(10)));
      continue;
    }
    // A second 200 shows the first request's body was framed to its exact end, so the next head
    // starts where it should.
    ASSERT_TRUE(client.Send(Fill(smuggled)));
    auto next = client.Read();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 200);
  }
}

}  // namespace
}  // namespace zul::localapi
