// The destination rules that are decided without a connection: the public
// address rule, target validation, local origins and the dial plan.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transport/address.h"
#include "transport/client.h"
#include "transport/dial.h"
#include "transport/error.h"
#include "transport/target.h"

namespace zul::transport {
namespace {

TEST(PublicAddress, BlockedPrefixesAndEdges) {
  struct Case {
    const char* ip;
    bool is_public;
  };
  const Case cases[] = {
      // Each IPv4 prefix, at its first and last address where the edge matters.
      {"0.0.0.0", false},
      {"0.255.255.255", false},
      {"1.0.0.0", true},
      {"10.0.0.0", false},
      {"10.255.255.255", false},
      {"11.0.0.0", true},
      {"100.63.255.255", true},
      {"100.64.0.0", false},
      {"100.127.255.255", false},
      {"100.128.0.0", true},
      {"127.0.0.1", false},
      {"127.255.255.255", false},
      {"169.254.0.1", false},
      {"169.255.0.0", true},
      {"172.15.255.255", true},
      {"172.16.0.0", false},
      {"172.31.255.255", false},
      {"172.32.0.0", true},
      {"192.0.0.1", false},
      {"192.0.1.0", true},
      {"192.0.2.1", false},
      {"192.88.99.1", false},
      {"192.88.100.0", true},
      {"192.168.1.1", false},
      {"192.169.0.0", true},
      {"198.17.255.255", true},
      {"198.18.0.0", false},
      {"198.19.255.255", false},
      {"198.20.0.0", true},
      {"198.51.100.7", false},
      {"203.0.113.9", false},
      {"203.0.114.0", true},
      {"223.255.255.255", true},
      {"224.0.0.1", false},
      {"239.255.255.255", false},
      {"240.0.0.1", false},
      {"255.255.255.255", false},
      {"8.8.8.8", true},
      // IPv6 prefixes.
      {"::", false},
      {"::1", false},
      {"::2", false},  // inside the IPv4-compatible ::/96
      {"100::1", false},
      {"100::1:0:0:0:1", true},
      {"2001:2::1", false},
      {"2001:2:1::1", true},
      {"2001:db8::1", false},
      {"2001:db9::1", true},
      {"fc00::1", false},
      {"fdff:ffff::1", false},
      {"fe00::1", true},
      {"fe80::1", false},
      {"febf::1", false},
      {"fec0::1", false},
      {"feff:ffff::1", false},
      {"ff02::1", false},
      {"2606:4700::1111", true},
      // An IPv4 address in IPv4-mapped form is never public, even a public one.
      {"::ffff:8.8.8.8", false},
      {"::ffff:127.0.0.1", false},
      // Transition ranges that reach IPv4 hosts through a translator or a
      // tunnel: NAT64 and 6to4 are as public as the IPv4 address they carry,
      // the others are refused whatever they carry.
      {"::127.0.0.1", false},
      {"::8.8.8.8", false},
      {"::ffff:0:10.0.0.1", false},
      {"::ffff:0:8.8.8.8", false},
      {"64:ff9b::8.8.8.8", true},
      {"64:ff9b::127.0.0.1", false},
      {"64:ff9b::10.1.2.3", false},
      {"64:ff9b::192.168.1.1", false},
      {"64:ff9b::1:8.8.8.8", true},  // outside the /96: an ordinary address
      {"64:ff9b:1::8.8.8.8", false},
      {"64:ff9b:1:ffff::1", false},
      {"64:ff9b:2::1", true},
      {"2002:808:808::1", true},
      {"2002:7f00:1::1", false},
      {"2002:a01:203::", false},
      {"2002:c0a8:101:1::1", false},
      {"2002:e000:1::1", false},
      {"2001::1", false},
      {"2001:0:ffff:ffff::1", false},
      {"2001:1::1", true},
      {"100::ffff:ffff:ffff:ffff", false},
  };
  for (const Case& c : cases) {
    const auto ip = parseIP(c.ip);
    // Asserted, so a typo in the table stops the test instead of reporting a wrong verdict.
    ASSERT_TRUE(ip) << c.ip;
    EXPECT_EQ(publicAddress(*ip), c.is_public) << c.ip;
  }
}

TEST(PublicAddress, ParseRefusesNonLiterals) {
  // Brackets, a zone suffix, a leading zero in an octet and too few or too many octets are all
  // refused.
  for (const char* text : {"", "localhost", "1.2.3", "1.2.3.4.5", "[::1]", "fe80::1%eth0", "01.2.3.4"}) {
    EXPECT_FALSE(parseIP(text)) << text;
  }
}

LocalOrigins localOrigins(const std::map<std::string, std::string>& entries) {
  auto parsed = parseLocalOrigins(entries);
  EXPECT_TRUE(parsed) << parsed.error().message();
  // On failure the test goes on with no local origins, the failure already recorded.
  return parsed ? *parsed : LocalOrigins{};
}

TEST(ValidateTarget, Rules) {
  const LocalOrigins local = localOrigins(
      {{"https://test.example:8443", "127.0.0.1:9443"}, {"https://127.0.0.1:9000", "127.0.0.1:9000"}});
  // Covers a wrong scheme, credentials, a fragment, a missing host and an unparsable host.
  const std::string kForm = "HTTPS without credentials or fragment is required";
  const std::string kPort = "non-standard HTTPS port requires an exact local allowlist entry";
  struct Case {
    const char* target;
    std::string refusal;  // empty: accepted
  };
  const Case cases[] = {
      {"https://example.com/a?q=1", ""},
      {"HTTPS://example.com/", ""},
      {"https://example.com:443/x", ""},
      {"http://example.com/", kForm},
      {"https://user@example.com/", kForm},
      {"https://user:pw@example.com/", kForm},
      {"https://example.com/#top", kForm},
      {"https:///path", kForm},
      {"https:example.com", kForm},
      {"https://exa mple.com/", kForm},
      {"https://example.com:8443/", kPort},
      {"https://test.example:8443/", ""},
      {"https://test.example:9443/", kPort},
      {"https://127.0.0.1/", "non-public literal address 127.0.0.1"},
      {"https://127.0.0.1:443/", "non-public literal address 127.0.0.1"},
      {"https://10.1.2.3/", "non-public literal address 10.1.2.3"},
      {"https://[::1]/", "non-public literal address ::1"},
      {"https://[::ffff:8.8.8.8]/", "non-public literal address ::ffff:8.8.8.8"},
      {"https://[2001:db8::1]/", "non-public literal address 2001:db8::1"},
      {"https://[64:ff9b::a00:1]/", "non-public literal address 64:ff9b::a00:1"},
      {"https://[64:ff9b::808:808]/", ""},
      {"https://127.0.0.1:9000/", ""},
      {"https://127.0.0.1:9001/", kPort},
      {"https://8.8.8.8/", ""},
      {"https://[2606:4700::1111]/", ""},
  };
  for (const Case& c : cases) {
    auto t = validateTarget(c.target, local);
    if (c.refusal.empty()) {
      EXPECT_TRUE(t) << c.target << ": " << t.error().message();
      continue;
    }
    ASSERT_FALSE(t) << c.target;
    EXPECT_EQ(t.error().message(), "validate destination: NETWORK_POLICY: " + c.refusal) << c.target;
    EXPECT_TRUE(errors::Is(t.error(), NetworkPolicy()));
  }
}

TEST(ValidateTarget, NormalizedTextAndOrigin) {
  // The scheme is lowercased, the host keeps its case and an explicit :443 stays in both text and
  // origin.
  auto t = validateTarget("HTTPS://Example.com:443/a/b?x=1", {});
  ASSERT_TRUE(t);
  EXPECT_EQ(t->text(), "https://Example.com:443/a/b?x=1");
  EXPECT_EQ(t->origin, "https://Example.com:443");
}

TEST(New, ConstructionErrors) {
  struct Case {
    std::map<std::string, std::string> origins;
    int64_t timeout_ms;
    const char* error;
  };
  // These messages come without an op or kind prefix; an origin must be bare HTTPS and its dial
  // address a literal IP with a port.
  const Case cases[] = {
      {{}, -1, "timeout must be positive"},
      {{{"http://test.example", "127.0.0.1:1"}}, 0, "invalid exact local origin \"http://test.example\""},
      {{{"https://u@test.example", "127.0.0.1:1"}},
       0,
       "invalid exact local origin \"https://u@test.example\""},
      {{{"https://test.example/a", "127.0.0.1:1"}},
       0,
       "invalid exact local origin \"https://test.example/a\""},
      {{{"https://test.example?q", "127.0.0.1:1"}},
       0,
       "invalid exact local origin \"https://test.example?q\""},
      {{{"https://test.example#f", "127.0.0.1:1"}},
       0,
       "invalid exact local origin \"https://test.example#f\""},
      {{{"https://test.example", "127.0.0.1"}},
       0,
       "local origin \"https://test.example\" requires an IP:port dial address"},
      {{{"https://test.example", "localhost:8443"}},
       0,
       "local origin \"https://test.example\" requires a literal IP dial address"},
      {{{"https://test.example", "127.0.0.1:"}},
       0,
       "local origin \"https://test.example\" requires a literal IP dial address"},
  };
  for (const Case& c : cases) {
    auto client = New(false, std::chrono::milliseconds(c.timeout_ms), std::nullopt, c.origins);
    ASSERT_FALSE(client) << c.error;
    EXPECT_EQ(client.error().message(), c.error);
  }
  // A single trailing slash is accepted as a bare origin, unlike "/a"; a bracketed IPv6 dial
  // address is accepted.
  auto ok = New(false, std::chrono::milliseconds(0), std::nullopt,
                {{"https://test.example/", "127.0.0.1:8443"}, {"https://[::1]:8443", "[::1]:9443"}});
  ASSERT_TRUE(ok) << ok.error().message();
}

// A lookup that answers from a table and counts its calls.
struct FakeDNS {
  // Answers are literal text; lookup() assumes each one parses.
  std::map<std::string, std::vector<std::string>> answers;
  // Counts every call, failed lookups included.
  int calls = 0;
  LookupIP lookup() {
    // Captures this, so the FakeDNS must outlive every lookup it hands out.
    return [this](const platform::Context&, const std::string& host) -> Result<std::vector<IP>> {
      calls++;
      const auto it = answers.find(host);
      if (it == answers.end()) return Fail("lookup " + host + ": no such host");
      std::vector<IP> out;
      for (const auto& a : it->second) out.push_back(*parseIP(a));
      return out;
    };
  }
};

TEST(PlanDial, LocalOriginsAreExact) {
  FakeDNS dns;
  const LocalOrigins local =
      localOrigins({{"https://test.example", "127.0.0.1:8443"}, {"https://test.example:9443", "[::1]:9000"}});
  // Port "443" matches the entry written without a port; "9443" matches only the entry that names
  // it.
  auto plan = planDial({}, "test.example", "443", local, dns.lookup());
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->route, DialPlan::Route::kLocalOrigin);
  EXPECT_EQ(plan->ip.text(), "127.0.0.1");
  EXPECT_EQ(plan->port, 8443);
  plan = planDial({}, "test.example", "9443", local, dns.lookup());
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->ip.text(), "::1");
  EXPECT_EQ(plan->port, 9000);
  EXPECT_EQ(dns.calls, 0) << "a local origin is never looked up";

  // Another host, or the same host on another port, is not the local origin.
  dns.answers["other.example"] = {"127.0.0.1"};
  auto other = planDial({}, "other.example", "443", local, dns.lookup());
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().message(),
            "validate DNS: NETWORK_POLICY: non-public DNS answer 127.0.0.1 for other.example");
  // 8443 is the dial port, not an origin port, so test.example:8443 is looked up and its private
  // answer refused.
  dns.answers["test.example"] = {"10.0.0.1"};
  EXPECT_FALSE(planDial({}, "test.example", "8443", local, dns.lookup()));
}

TEST(PlanDial, EveryAnswerMustBePublic) {
  FakeDNS dns;
  dns.answers = {
      {"mixed.example", {"8.8.8.8", "2606:4700::1111", "192.168.1.5"}},
      {"mapped.example", {"8.8.4.4", "::ffff:8.8.8.8"}},
      {"public.example", {"2606:4700::1111", "8.8.8.8"}},
      {"empty.example", {}},
  };
  // The third answer is private, and the refusal names it though the first two are public.
  auto mixed = planDial({}, "mixed.example", "443", {}, dns.lookup());
  ASSERT_FALSE(mixed);
  EXPECT_EQ(mixed.error().message(),
            "validate DNS: NETWORK_POLICY: non-public DNS answer 192.168.1.5 for mixed.example");
  EXPECT_TRUE(errors::Is(mixed.error(), NetworkPolicy()));
  // Refused because IPv4-mapped answers are never public, even for a public IPv4 address.
  EXPECT_FALSE(planDial({}, "mapped.example", "443", {}, dns.lookup()));

  // All public: the first answer only, on the requested port.
  auto plan = planDial({}, "public.example", "443", {}, dns.lookup());
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->route, DialPlan::Route::kResolved);
  // The first answer is used as given, with no preference for IPv4 over IPv6.
  EXPECT_EQ(plan->ip.text(), "2606:4700::1111");
  EXPECT_EQ(plan->port, 443);

  auto empty = planDial({}, "empty.example", "443", {}, dns.lookup());
  ASSERT_FALSE(empty);
  // An empty answer list is refused with a bare message, without the validate DNS prefix.
  EXPECT_EQ(empty.error().message(), "DNS returned no addresses");
  auto missing = planDial({}, "missing.example", "443", {}, dns.lookup());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "lookup missing.example: no such host") << "passed on as it is";
}

TEST(PlanDial, LiteralsAreCheckedNotResolved) {
  FakeDNS dns;
  // A literal host is judged by the public address rule under the dial op, without any lookup.
  auto refused = planDial({}, "10.0.0.1", "443", {}, dns.lookup());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "dial: NETWORK_POLICY: non-public address 10.0.0.1");
  auto plan = planDial({}, "8.8.8.8", "443", {}, dns.lookup());
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->route, DialPlan::Route::kLiteral);
  EXPECT_EQ(dns.calls, 0);
}

TEST(SystemLookup, AnswersFromTheSystemAndStopsWaitingWhenCancelled) {
  // The real system resolver; localhost's first answer must be non-public.
  auto local = systemLookupIP({}, "localhost");
  ASSERT_TRUE(local) << local.error().message();
  ASSERT_FALSE(local->empty());
  EXPECT_FALSE(publicAddress(local->front()));
  std::stop_source stop;
  stop.request_stop();
  // A context stopped before the call is refused with the bare cancellation text.
  auto cancelled = systemLookupIP(platform::Context(std::nullopt, stop.get_token()), "localhost");
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().message(), "context canceled");
}

TEST(TransportError, TextKindMatchingAndStatus) {
  const platform::Error inner =
      Failure(NetworkPolicy(), kOpValidateDNS, "non-public DNS answer 10.0.0.1 for a.test");
  // Failure nests inner as the cause, so the message is outer op and kind followed by the inner
  // message.
  const platform::Error outer = Failure(NetworkError(), kOpGet, inner);
  EXPECT_EQ(outer.message(),
            "GET: NETWORK_ERROR: validate DNS: NETWORK_POLICY: non-public DNS answer 10.0.0.1 for a.test");
  EXPECT_TRUE(errors::Is(outer, NetworkError()));
  EXPECT_TRUE(errors::Is(outer, NetworkPolicy()));
  EXPECT_FALSE(errors::Is(outer, Timeout()));
  // Kinds match by identity; a plain error with the same text is not the kind.
  EXPECT_FALSE(errors::Is(errors::New("NETWORK_POLICY"), NetworkPolicy())) << "identity, not text";
  // StatusCode looks through errors::Wrap to the transport error; errors without a status give 0.
  EXPECT_EQ(StatusCode(errors::Wrap(Failure(HTTPStatus(), kOpGet, "HTTP status 404", 404), "fetch: ")), 404);
  EXPECT_EQ(StatusCode(outer), 0);
  EXPECT_EQ(StatusCode(errors::New("x")), 0);
}

}  // namespace
}  // namespace zul::transport
