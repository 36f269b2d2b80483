// The HTTP layer under the local server with its limits shortened, so that
// each deadline can be watched acting.
#include "http/http_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "http/raw_client.h"

namespace zul::http {
namespace {

using namespace std::chrono_literals;
using testing::RawClient;

// Serve binds loopback port 0, so the system picks a free port, and reads that port back from the
// text after the last ':' of Address. The test body continues once Serve returns, and the server
// lives until server_ is destroyed with the fixture.
class HTTPServerTest : public ::testing::Test {
 protected:
  void Serve(Handler handler, HTTPLimits limits) {
    auto s = HTTPServer::Listen("127.0.0.1", 0, std::move(handler), limits);
    ASSERT_TRUE(s) << s.error().message();
    server_ = std::move(*s);
    std::string address = server_->Address();
    port_ = static_cast<uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
    server_->Serve();
  }

  std::unique_ptr<HTTPServer> server_;
  uint16_t port_ = 0;
};

// Handler for tests where only a complete answer matters.
void answerOK(Request&, Response& w) { w.body = "ok"; }

TEST_F(HTTPServerTest, BodyReadsEndAtTheRequestDeadline) {
  HTTPLimits limits;
  limits.request_read = 500ms;
  // Carries the handler's error text and read time from the server thread back to the test.
  std::promise<std::pair<std::string, std::chrono::steady_clock::duration>> seen;
  Serve(
      [&](Request& r, Response& w) {
        auto t0 = std::chrono::steady_clock::now();
        char buf[64];
        std::string error;
        // The loop is capped so the handler ends even if reads kept succeeding.
        for (int i = 0; i < 100; ++i) {
          auto n = r.ReadBody(buf, sizeof buf);
          if (!n) {
            error = n.error().message();
            break;
          }
        }
        seen.set_value({error, std::chrono::steady_clock::now() - t0});
        w.body = "late";
      },
      limits);
  RawClient c(port_);
  // Content-Length promises 100 bytes but only 3 are sent, so the handler's reads wait until the
  // 500 ms request_read deadline fails them.
  ASSERT_TRUE(c.Send("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nabc"));
  auto future = seen.get_future();
  ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
  auto [error, took] = future.get();
  EXPECT_EQ(error, "i/o timeout");
  // 2 s is far above the 500 ms limit, yet still catches a read that waits on the client
  // indefinitely.
  EXPECT_LT(took, 2s);
  // After the failed read the server closes the connection.
  EXPECT_TRUE(c.WaitClosed(5s));
}

TEST_F(HTTPServerTest, HandlerTimeEndsAtTheWriteDeadline) {
  HTTPLimits limits;
  limits.write = 300ms;
  std::promise<bool> ended;
  Serve(
      [&](Request& r, Response& w) {
        auto give_up = std::chrono::steady_clock::now() + 5s;
        // The handler polls its context for up to 5 s; with write at 300 ms the context should be
        // done long before that.
        while (!r.Ctx().done() && std::chrono::steady_clock::now() < give_up)
          std::this_thread::sleep_for(10ms);
        ended.set_value(r.Ctx().done());
        w.body = "too late";
      },
      limits);
  RawClient c(port_);
  ASSERT_TRUE(c.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_FALSE(c.Read(5s));  // closed without an answer
  auto future = ended.get_future();
  ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
  // The handler saw its context end rather than running out its own 5 s.
  EXPECT_TRUE(future.get());
}

TEST_F(HTTPServerTest, IdleKeptAliveConnectionsClose) {
  HTTPLimits limits;
  limits.idle = 300ms;
  Serve(answerOK, limits);
  RawClient c(port_);
  ASSERT_TRUE(c.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
  auto r = c.Read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "ok");
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(c.WaitClosed(5s));
  // The connection stays open after one answer and closes on the 300 ms idle timer, not at once;
  // 250 ms leaves slack for the timer.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 250ms);
}

TEST_F(HTTPServerTest, ConnectionsBeyondTheCapWaitForAFreeSlot) {
  HTTPLimits limits;
  limits.max_connections = 2;
  Serve(answerOK, limits);
  auto first = std::make_unique<RawClient>(port_);
  RawClient second(port_);
  ASSERT_TRUE(first->connected() && second.connected());
  // Gives the server time to take the first two connections before the third arrives.
  std::this_thread::sleep_for(100ms);
  RawClient third(port_);  // queued by the system, not yet taken
  ASSERT_TRUE(third.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
  // With both slots held the third request gets no answer. Closing first frees a slot, and the
  // queued request is then served.
  EXPECT_FALSE(third.Read(300ms));
  first.reset();
  auto r = third.Read(5s);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "ok");
}

// Each read of a body is a round trip to the connection's thread; a body
// read a kilobyte at a time (as much as the buffer the head left) cost a
// capped upload a second of processor time.
TEST_F(HTTPServerTest, ABodyThatHasArrivedIsReadInLargePieces) {
  constexpr size_t kBody = 256 * 1024;
  std::promise<void> sent;
  std::shared_future<void> sent_future = sent.get_future().share();
  Serve(
      [&](Request& r, Response& w) {
        // By then the sender has usually finished, so much of the body is already waiting in the
        // socket.
        sent_future.wait_for(1s);  // most of the body waits in the socket by then
        std::vector<char> buf(65536);
        size_t total = 0;
        int reads = 0;
        for (;;) {
          auto n = r.ReadBody(buf.data(), buf.size());
          if (!n || *n == 0) break;
          total += *n;
          ++reads;
        }
        w.body = std::to_string(total) + " " + std::to_string(reads);
      },
      {});
  RawClient c(port_);
  // The body is sent from another thread, because a send this large can block until the handler
  // reads.
  std::thread sender([&] {
    c.Send("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(kBody) + "\r\n\r\n" +
           std::string(kBody, 'b'));
    sent.set_value();
  });
  auto r = c.Read(10s);
  sender.join();
  ASSERT_TRUE(r);
  const size_t space = r->body.find(' ');
  ASSERT_NE(space, std::string::npos) << r->body;
  EXPECT_EQ(std::stoul(r->body.substr(0, space)), kBody);
  // 256 KiB in at most 64 reads means an average of at least 4 KiB per read.
  EXPECT_LE(std::stoi(r->body.substr(space + 1)), 64) << "reads averaged under 4 KiB";
}

TEST_F(HTTPServerTest, ListenFailuresAreReturned) {
  Serve(answerOK, {});
  // Binding the port the first server holds fails, and the error text names the address and the
  // bind failure.
  auto taken = HTTPServer::Listen("127.0.0.1", port_, answerOK);
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().message(),
            "listen tcp 127.0.0.1:" + std::to_string(port_) + ": bind: address already in use");
}

}  // namespace
}  // namespace zul::http
