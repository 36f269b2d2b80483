// Fetches against servers that the tests start on 127.0.0.1. No name is
// ever resolved by the system: every client answers names from a table.
#include "transport/client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>

#include "support/loopback_servers.h"
#include "support/test_pki.h"
#include "transport/error.h"
#include "transport/fetch.h"

namespace zul::transport {
namespace {

using std::chrono::milliseconds;
using testing::HTTPSServer;
using testing::Reply;
using testing::SeenRequest;
using testing::TestCA;

// One authority per process, created on first call and never destroyed, so every server and
// trusted client in these tests chains to the same root.
const TestCA& ca() {
  static const TestCA* authority = new TestCA();
  return *authority;
}

Reply route(const SeenRequest& req) {
  // Drops the query, so "/ok?x=1" is served as "/ok"; any other path gets the default Reply with
  // only the Content-Type header.
  const std::string path = req.target.substr(0, req.target.find('?'));
  Reply r;
  r.headers = {{"Content-Type", "text/plain"}};
  if (path == "/ok") r.body = "hello";
  // Exactly 16 bytes, so a budget of 16 passes and 15 is refused on the declared length.
  if (path == "/exact") r.body = std::string(16, 'x');
  // Chunked, so no length is declared and only the bytes actually read can exceed the budget.
  if (path == "/chunked") r.body = std::string(16, 'c'), r.chunked = true;
  if (path == "/declared-stall") r.content_length = 17, r.stall = true;
  // Declares 100 bytes but sends 10 and stalls, so a budget of 1000 passes the size check and the
  // client waits mid-body until a deadline, timeout or cancellation.
  if (path == "/stall") r.body = std::string(10, 's'), r.content_length = 100, r.stall = true;
  // Used by the concurrency test, which waits for two held requests with WaitHolding and frees
  // them with Release.
  if (path == "/hold") r.body = "held", r.hold = true;
  if (path == "/404") r.status = 404;
  // The Location target is checked afterwards to have never reached the server.
  if (path == "/301") r.status = 301, r.headers.push_back({"Location", "https://test.example/elsewhere"});
  if (path == "/gzip") r.headers.push_back({"Content-Encoding", "gzip"}), r.body = "zz";
  // Leading and trailing spaces and mixed case around identity are still accepted as no encoding.
  if (path == "/identity") r.headers.push_back({"Content-Encoding", "  Identity "}), r.body = "plain";
  return r;
}

// Names whose second answer reaches a private host, directly or through an
// IPv6 transition range (NAT64, 6to4, Teredo, IPv4-compatible, site-local).
const std::pair<const char*, const char*> kPrivateAnswers[] = {
    {"loopback.example", "127.0.0.1"},     {"nat64.example", "64:ff9b::7f00:1"},
    {"sixtofour.example", "2002:a00:1::1"}, {"teredo.example", "2001::1"},
    {"compat.example", "::7f00:1"},         {"sitelocal.example", "fec0::1"},
};

// A client that reaches test.example at port through the exact local
// origin, trusts the test authority when asked, and resolves names only
// from a table of loopback answers (which policy refuses).
std::shared_ptr<Client> clientFor(uint16_t port, bool trust = true, milliseconds timeout = milliseconds(0),
                                  bool offline = false) {
  // Left empty when trust is false, which the handshake tests expect to end in a TLS error for the
  // test authority.
  std::optional<Roots> roots;
  if (trust) {
    roots.emplace();
    // AddPEM returns the number of certificates added; the junk line before the PEM block is
    // skipped and exactly one is counted.
    EXPECT_EQ(roots->AddPEM("junk before\n" + ca().cert_pem()), 1u);
  }
  auto client = New(offline, timeout, std::move(roots),
                    {{"https://test.example", "127.0.0.1:" + std::to_string(port)}});
  // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
  EXPECT_TRUE(client) << client.error().message();
  (*client)->SetLookupIP([](const platform::Context&, const std::string& host) -> Result<std::vector<IP>> {
    // A public answer first, then one that leads to a private host.
    for (const auto& [name, answer] : kPrivateAnswers) {
      // The public answer comes first, so a refusal shows that every answer is checked, not only
      // the one that would be dialled.
      if (host == name) return std::vector<IP>{*parseIP("8.8.8.8"), *parseIP(answer)};
    }
    // Any other name fails here, so no test falls back to the system resolver.
    return Fail("lookup " + host + ": no such host");
  });
  return *client;
}

// A default Context, used wherever a call needs no deadline and no cancellation.
platform::Context never() { return platform::Context(); }

// Finds the transport::Error in err's chain; when there is none it records a failure and returns a
// static empty one, so callers can still call op().
const transport::Error& record(const platform::Error& err) {
  const auto* e = errors::As<transport::Error>(err);
  EXPECT_NE(e, nullptr) << err.message();
  static const transport::Error empty(platform::Error(), "", platform::Error());
  return e ? *e : empty;
}

class ClientTest : public ::testing::Test {
 protected:
  // server_ is declared before client_, so its port exists when the client is built.
  HTTPSServer server_{ca().Issue({"test.example"}), route};
  std::shared_ptr<Client> client_ = clientFor(server_.port());
};

TEST_F(ClientTest, FetchesThroughExactLocalOrigin) {
  auto got = client_->Get(never(), "https://test.example/ok?x=1", 1024);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->body, "hello");
  EXPECT_EQ(got->url, "https://test.example/ok?x=1");
  // The URL comes back unchanged, query included, though the connection went to 127.0.0.1.
  EXPECT_EQ(got->header["Content-Type"], std::vector<std::string>{"text/plain"});
  const auto seen = server_.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/ok?x=1");
  // The Host header carries the URL's name, not the dialled address.
  EXPECT_EQ(seen[0].headers.at("host"), "test.example");
  EXPECT_EQ(seen[0].headers.at("accept-encoding"), "identity");
  EXPECT_EQ(seen[0].headers.at("user-agent"), "zul/0.0.5-alpha");
  EXPECT_EQ(seen[0].headers.count("accept"), 0u) << "only the two headers of the protocol are added";
}

TEST_F(ClientTest, ReusesIdleConnectionsOfAnOrigin) {
  for (int i = 0; i < 3; i++) {
    auto got = client_->Get(never(), "https://test.example/ok", 100);
    ASSERT_TRUE(got) << got.error().message();
  }
  // Three sequential fetches over one connection show that an idle connection of the origin is
  // reused.
  EXPECT_EQ(server_.connections(), 1);
}

TEST_F(ClientTest, AnswersThatAreRefused) {
  struct Case {
    const char* path;
    const platform::Error& kind;
    std::string message;
    int status;
  };
  const Case cases[] = {
      {"/404", HTTPStatus(), "GET: HTTP_STATUS: HTTP status 404", 404},
      {"/301", RedirectNotSupported(),
       "GET: REDIRECT_NOT_SUPPORTED: redirect to \"https://test.example/elsewhere\" is outside zul/1", 0},
      {"/gzip", ContentEncodingNotSupported(),
       "GET: CONTENT_ENCODING_NOT_SUPPORTED: Content-Encoding \"gzip\"", 0},
  };
  for (const Case& c : cases) {
    auto got = client_->Get(never(), std::string("https://test.example") + c.path, 1024);
    ASSERT_FALSE(got) << c.path;
    EXPECT_EQ(got.error().message(), c.message);
    EXPECT_TRUE(errors::Is(got.error(), c.kind)) << c.path;
    // StatusCode gives 404 only for the HTTP status refusal; the redirect and encoding refusals
    // carry 0.
    EXPECT_EQ(StatusCode(got.error()), c.status) << c.path;
  }
  for (const auto& seen : server_.requests())
    EXPECT_NE(seen.target, "/elsewhere") << "redirects are not followed";

  // An identity encoding is not refused, and its body comes back as sent.
  auto identity = client_->Get(never(), "https://test.example/identity", 1024);
  ASSERT_TRUE(identity) << identity.error().message();
  EXPECT_EQ(identity->body, "plain");
}

TEST_F(ClientTest, Budgets) {
  struct Case {
    const char* path;
    int64_t budget;
    std::string refusal;  // empty: the body comes back whole
  };
  // A budget equal to the size passes; the declared length is refused before any body is read, the
  // chunked body while reading.
  const Case cases[] = {
      {"/exact", 16, ""},
      {"/exact", 15, "GET: RESPONSE_TOO_LARGE: declared response exceeds 15 bytes"},
      {"/chunked", 16, ""},
      {"/chunked", 15, "GET: RESPONSE_TOO_LARGE: actual response exceeds 15 bytes"},
      // The server declares 17 bytes and then sends nothing: refused at once.
      {"/declared-stall", 16, "GET: RESPONSE_TOO_LARGE: declared response exceeds 16 bytes"},
  };
  for (const Case& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    auto got = client_->Get(never(), std::string("https://test.example") + c.path, c.budget);
    if (c.refusal.empty()) {
      ASSERT_TRUE(got) << c.path << ": " << got.error().message();
      EXPECT_EQ(got->body.size(), static_cast<size_t>(c.budget));
      continue;
    }
    ASSERT_FALSE(got) << c.path << " " << c.budget;
    EXPECT_EQ(got.error().message(), c.refusal);
    EXPECT_TRUE(errors::Is(got.error(), ResponseTooLarge()));
    // The bound shows that /declared-stall is refused on its header, without waiting for the body
    // that never comes.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << c.path;
  }
}

TEST_F(ClientTest, RefusalsBeforeAnyConnection) {
  std::stop_source stopped;
  // Stopped before the call, so the first case is refused on the context alone.
  stopped.request_stop();
  struct Case {
    platform::Context ctx;
    std::string target;
    int64_t budget;
    std::string message;  // the whole message, or its start
  };
  // A budget of 0 is refused even for "not a URL", so the budget check runs before parsing; port
  // checks follow parsing.
  const Case cases[] = {
      {platform::Context(std::nullopt, stopped.get_token()), "https://test.example/ok", 10,
       "GET: CANCELED: context canceled"},
      {never(), "not a URL", 0, "GET: NETWORK_POLICY: response budget must be positive"},
      {never(), "https://test.example/a b", 10,
       "GET: NETWORK_POLICY: parse \"https://test.example/a b\": "},  // then libcurl's complaint
      {never(), "https://test.example:" + std::to_string(server_.port()) + "/ok", 10,
       "validate destination: NETWORK_POLICY: non-standard HTTPS port requires an exact local allowlist "
       "entry"},
  };
  for (const Case& c : cases) {
    auto got = client_->Get(c.ctx, c.target, c.budget);
    ASSERT_FALSE(got) << c.target;
    // Prefix comparison, because the parse case ends in text from libcurl.
    EXPECT_EQ(got.error().message().substr(0, c.message.size()), c.message);
  }
  // No case in this test reached the server.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(ClientTest, NonPublicDNSAnswerIsRefusedWhileConnecting) {
  auto got = client_->Get(never(), "https://loopback.example/ok", 10);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(),
            "GET: NETWORK_ERROR: validate DNS: NETWORK_POLICY: non-public DNS answer 127.0.0.1 for "
            "loopback.example");
  // The policy refusal is wrapped in a network error, so both kinds match the same error.
  EXPECT_TRUE(errors::Is(got.error(), NetworkError()));
  EXPECT_TRUE(errors::Is(got.error(), NetworkPolicy()));
}

// An address that reaches a private IPv4 host through an IPv6 transition
// range is refused like the private host itself, as a DNS answer and as a
// literal target, and nothing reaches a server.
TEST_F(ClientTest, TransitionRangesAreRefused) {
  for (const auto& [name, answer] : kPrivateAnswers) {
    // Messages use the parsed address's text(), so the expectation holds whatever spelling the
    // table uses.
    const std::string shown = parseIP(answer)->text();
    auto by_name = client_->Get(never(), std::string("https://") + name + "/ok", 10);
    ASSERT_FALSE(by_name) << name;
    EXPECT_EQ(by_name.error().message(), "GET: NETWORK_ERROR: validate DNS: NETWORK_POLICY: non-public DNS answer " +
                                             shown + " for " + name);
    // loopback.example's IPv4 answer is skipped as a literal; IPv4 literals are covered in the
    // target rules.
    if (std::string(answer).find(':') == std::string::npos) continue;
    auto literal = client_->Get(never(), "https://[" + std::string(answer) + "]/ok", 10);
    ASSERT_FALSE(literal) << answer;
    EXPECT_EQ(literal.error().message(),
              "validate destination: NETWORK_POLICY: non-public literal address " + shown);
  }
  EXPECT_TRUE(server_.requests().empty());
}

TEST(Offline, RefusesEverythingWithoutTouchingTheNetwork) {
  testing::SilentListener silent;
  // A listener that never answers, so any network use would show up in accepted().
  auto client = clientFor(silent.port(), true, milliseconds(0), /*offline=*/true);
  EXPECT_TRUE(client->Offline());
  // Budget 0 and a malformed target still give OFFLINE_MISS, so the offline check comes before the
  // budget and URL checks.
  for (const char* target : {"https://test.example/", "http://x/", "https://10.0.0.1/", ""}) {
    for (int64_t budget : {0, 10}) {
      auto got = client->Get(never(), target, budget);
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message(), "GET: OFFLINE_MISS: offline mode forbids DNS and HTTP");
      EXPECT_TRUE(errors::Is(got.error(), OfflineMiss()));
    }
  }
  EXPECT_EQ(silent.accepted(), 0);
}

TEST(ClientTLS, HandshakeFailures) {
  const TestCA stranger("stranger CA");
  HTTPSServer wrong_name(ca().Issue({"other.example"}), route);
  HTTPSServer unknown_ca(stranger.Issue({"test.example"}), route);
  HTTPSServer right_name(ca().Issue({"test.example"}), route);
  testing::PlainHTTPListener plain;
  uint16_t closed_port = 0;
  { closed_port = testing::SilentListener().port(); }
  struct Case {
    const char* name;
    uint16_t port;
    bool trust;
    const platform::Error& kind;
  };
  const Case cases[] = {
      {"certificate for another name", wrong_name.port(), true, TLSError()},
      {"unknown authority", unknown_ca.port(), true, TLSError()},
      {"authority not among the roots", right_name.port(), false, TLSError()},
      {"plain HTTP answer", plain.port(), true, TLSError()},
      {"connection refused", closed_port, true, NetworkError()},
  };
  for (const Case& c : cases) {
    // A fresh client per case, since trust is fixed when the client is built.
    auto got = clientFor(c.port, c.trust)->Get(never(), "https://test.example/ok", 100);
    ASSERT_FALSE(got) << c.name;
    EXPECT_TRUE(errors::Is(got.error(), c.kind)) << c.name << ": " << got.error().message();
    EXPECT_EQ(record(got.error()).op(), "GET") << c.name;
  }
}

TEST(ClientTimeouts, DeadlinesAndCancellation) {
  HTTPSServer server(ca().Issue({"test.example"}), route);
  testing::SilentListener silent;
  struct Case {
    const char* name;
    uint16_t port;
    const char* path;
    milliseconds client_timeout;  // 0: the default
    std::optional<milliseconds> deadline;
    std::optional<milliseconds> cancel_after;
    const platform::Error& kind;
  };
  const Case cases[] = {
      {"deadline mid-body", server.port(), "/stall", milliseconds(0), milliseconds(400), std::nullopt,
       Timeout()},
      {"client timeout mid-body", server.port(), "/stall", milliseconds(400), std::nullopt, std::nullopt,
       Timeout()},
      {"cancelled mid-body", server.port(), "/stall", milliseconds(0), std::nullopt, milliseconds(300),
       Canceled()},
      {"deadline in the handshake", silent.port(), "/ok", milliseconds(0), milliseconds(400), std::nullopt,
       Timeout()},
      {"cancelled in the handshake", silent.port(), "/ok", milliseconds(0), std::nullopt, milliseconds(300),
       Canceled()},
  };
  for (const Case& c : cases) {
    auto client = clientFor(c.port, true, c.client_timeout);
    std::stop_source stop;
    std::optional<platform::Context::Clock::time_point> deadline;
    if (c.deadline) deadline = platform::Context::Clock::now() + *c.deadline;
    const platform::Context ctx(deadline, stop.get_token());
    // The thread captures stop by reference; declared after stop, it is destroyed and joined
    // first, once Get has returned.
    std::jthread canceller;
    if (c.cancel_after) {
      canceller = std::jthread([&stop, after = *c.cancel_after] {
        std::this_thread::sleep_for(after);
        stop.request_stop();
      });
    }
    const auto start = std::chrono::steady_clock::now();
    auto got = client->Get(ctx, std::string("https://test.example") + c.path, 1000);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(got) << c.name;
    EXPECT_TRUE(errors::Is(got.error(), c.kind)) << c.name << ": " << got.error().message();
    EXPECT_EQ(record(got.error()).op(), "GET") << c.name;
    // At least 250 ms shows the call waited for the 300 or 400 ms trigger instead of failing
    // early; under 3 s shows it then stopped.
    EXPECT_GE(took, milliseconds(250)) << c.name;
    EXPECT_LT(took, std::chrono::seconds(3)) << c.name;
  }
}

TEST(ClientConcurrency, ThirdFetchOfAnOriginWaitsAndIsCancellable) {
  HTTPSServer server(ca().Issue({"test.example"}), route);
  auto client = clientFor(server.port());
  const auto get = [&](const platform::Context& ctx, const char* path) {
    // ctx is copied because the Context passed to get may be a temporary; client is captured by
    // reference and outlives the futures, whose destructors wait.
    return std::async(std::launch::async, [&client, ctx, path] {
      return client->Get(ctx, std::string("https://test.example") + path, 100);
    });
  };
  auto first = get(never(), "/hold");
  auto second = get(never(), "/hold");
  // Both held requests must reach the server before the next two start, so both slots of the
  // origin are taken.
  ASSERT_TRUE(server.WaitHolding(2));

  std::stop_source stop;
  auto cancelled = get(platform::Context(std::nullopt, stop.get_token()), "/ok");
  auto waiting = get(never(), "/ok");
  std::this_thread::sleep_for(milliseconds(300));
  // Only two requests arrive while two are held, so the origin allows two fetches at once and
  // later ones queue.
  EXPECT_EQ(server.requests().size(), 2u) << "the third and fourth fetch wait for a slot";
  stop.request_stop();
  ASSERT_EQ(cancelled.wait_for(std::chrono::seconds(3)), std::future_status::ready);
  auto c = cancelled.get();
  ASSERT_FALSE(c);
  // The cancelled fetch is refused while waiting for a slot, not in GET.
  EXPECT_EQ(c.error().message(), "acquire origin budget: CANCELED: context canceled");
  // Cancelling one waiter frees no slot, so the other keeps waiting.
  EXPECT_EQ(waiting.wait_for(milliseconds(100)), std::future_status::timeout);

  // Freeing the held replies lets both finish, and the waiting fetch then gets a slot.
  server.Release();
  for (auto* f : {&first, &second, &waiting}) {
    ASSERT_EQ(f->wait_for(std::chrono::seconds(5)), std::future_status::ready);
    auto r = f->get();
    EXPECT_TRUE(r) << r.error().message();
  }
}

TEST(ClientProxy, EnvironmentProxiesAreIgnored) {
  HTTPSServer server(ca().Issue({"test.example"}), route);
  testing::SilentListener proxy;
  const std::string address = "http://127.0.0.1:" + std::to_string(proxy.port());
  const char* names[] = {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"};
  // Every variable points at a silent listener; if any were honoured the fetch would time out
  // after 3000 ms and accepted() would count a connection.
  for (const char* n : names) setenv(n, address.c_str(), 1);
  auto got = clientFor(server.port(), true, milliseconds(3000))->Get(never(), "https://test.example/ok", 100);
  // Cleared before the assertions, so an early ASSERT return cannot leave them set for later
  // tests.
  for (const char* n : names) unsetenv(n);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(proxy.accepted(), 0);
}

// A plan for fetch itself, pinned to the given address.
FetchRequest pinned(const std::string& url_host, const std::string& host, DialPlan::Route route,
                    const char* ip, uint16_t port) {
  EXPECT_TRUE(New(false, milliseconds(0), std::nullopt, {}));  // initialises libcurl
  FetchRequest req;
  // url_host and host differ when a test wants the URL to name something other than the pinned
  // host.
  req.url = "https://" + url_host + ":" + std::to_string(port) + "/ok";
  req.host = host;
  req.port = port;
  req.plan = DialPlan{route, *parseIP(ip), port};
  req.budget = 100;
  return req;
}

// The checked answer is what libcurl connects to; it never resolves a name
// of its own, so a name without a pin fails without any lookup.
TEST(Fetch, NamesArePinnedToTheCheckedAnswer) {
  HTTPSServer server(ca().Issue({"pinned.test"}), route);
  Roots roots;
  roots.AddPEM(ca().cert_pem());
  // The mixed-case spelling still matches the pin, so the name comparison ignores case.
  for (const char* host : {"pinned.test", "Pinned.Test"}) {
    FetchRequest req = pinned(host, host, DialPlan::Route::kResolved, "127.0.0.1", server.port());
    req.roots = &roots;
    auto got = fetch(never(), never(), req, *newSession());
    ASSERT_TRUE(got) << host << ": " << got.error().message();
    EXPECT_EQ(got->body, "hello");
  }
  // The URL names unpinned.test while the pin is for pinned.test, so libcurl's lookup is refused
  // before any connection.
  FetchRequest other =
      pinned("unpinned.test", "pinned.test", DialPlan::Route::kResolved, "127.0.0.1", server.port());
  auto got = fetch(never(), never(), other, *newSession());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "GET: NETWORK_ERROR: dial: NETWORK_POLICY: unpinned name lookup refused");
}

// Should libcurl ever pick an address of its own, the socket is refused.
TEST(Fetch, SocketToAnUncheckedAddressIsRefused) {
  HTTPSServer server(ca().Issue({}, {"127.0.0.1"}), route);
  const FetchRequest req =
      pinned("127.0.0.1", "127.0.0.1", DialPlan::Route::kLiteral, "127.0.0.2", server.port());
  auto got = fetch(never(), never(), req, *newSession());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(),
            "GET: NETWORK_ERROR: dial: NETWORK_POLICY: connection to unchecked address 127.0.0.1:" +
                std::to_string(server.port()));
  EXPECT_TRUE(errors::Is(got.error(), NetworkPolicy()));
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace zul::transport
