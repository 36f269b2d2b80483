// The local server's parts that need no socket: construction, tokens, the
// ticket table, the page template and export file names.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "localapi/page_template.h"
#include "localapi/server.h"
#include "localapi/server_impl.h"
#include "localapi/tickets.h"
#include "localapi/token.h"
#include "storage/cartridges.h"
#include "storage/temp_dir.h"

namespace zul::localapi {
namespace {

// True only for exactly 64 characters, each from 0-9 or a-f. An uppercase digit or a 63-character
// string fails, and every token below must pass it.
bool lowerHex64(const std::string& s) {
  return s.size() == 64 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(ServerNew, RefusesWhatIsNotLoopbackOrAPort) {
  storage::testing::TempDir dir;
  auto library = storage::testing::MustOpen(dir.path());
  ASSERT_TRUE(library);
  struct Case {
    std::shared_ptr<storage::Library> library;
    std::string host;
    int64_t port;
    std::string error;  // empty: made
  } cases[] = {
      {library, "", 0, ""},
      {library, "127.0.0.1", 65535, ""},
      {library, "::1", 8080, ""},
      {library, "localhost", 0, "local browser may bind only to loopback"},
      {library, "0.0.0.0", 0, "local browser may bind only to loopback"},
      {library, "192.168.1.2", 0, "local browser may bind only to loopback"},
      {library, "[::1]", 0, "local browser may bind only to loopback"},
      {library, "127.0.0.2", 0, "local browser may bind only to loopback"},
      {library, "127.0.0.1", 65536, "invalid port"},
      {library, "127.0.0.1", -1, "invalid port"},
      {nullptr, "127.0.0.1", 0, "library is required"},
  };
  // A case with an empty error must construct; any other case must fail with exactly that message
  // text.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host + " " + std::to_string(c.port));
    auto s = Server::New(c.library, c.host, c.port);
    if (c.error.empty()) {
      ASSERT_TRUE(s) << s.error().message();
      continue;
    }
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message(), c.error);
  }
}

TEST(ServerNew, FreshIndependentTokensAndTheOneURL) {
  storage::testing::TempDir dir;
  auto library = storage::testing::MustOpen(dir.path());
  std::set<std::string> seen;
  for (int i = 0; i < 2; ++i) {
    auto s = Server::New(library, "", 0);
    ASSERT_TRUE(s);
    EXPECT_TRUE(lowerHex64((*s)->SessionToken()));
    EXPECT_TRUE(lowerHex64((*s)->CSRFToken()));
    seen.insert((*s)->SessionToken());
    seen.insert((*s)->CSRFToken());
    // The single URL handed out is the origin followed by the session token in the query parameter
    // session.
    EXPECT_EQ((*s)->URL(), (*s)->Origin() + "/?session=" + (*s)->SessionToken());
    EXPECT_EQ(&(*s)->service(), &(*s)->service());
  }
  // Two servers with two tokens each give four values, so a smaller set would mean a token
  // repeated within or across servers.
  EXPECT_EQ(seen.size(), 4u);
  // With an explicit port the origin is known before Start, and the IPv6 host is written in
  // brackets.
  auto v6 = Server::New(library, "::1", 8080);
  ASSERT_TRUE(v6);
  EXPECT_EQ((*v6)->Origin(), "http://[::1]:8080");
}

// After Start with port 0, the origin must name the port actually bound, so the text after the
// prefix has to parse as a number above zero.
TEST(ServerStart, OriginNamesTheChosenPortAndBracketsIPv6) {
  storage::testing::TempDir dir;
  auto library = storage::testing::MustOpen(dir.path());
  for (std::string host : {"127.0.0.1", "::1"}) {
    auto s = Server::New(library, host, 0);
    ASSERT_TRUE(s);
    auto started = (*s)->Start();
    if (!started && host == "::1") GTEST_SKIP() << "no IPv6 loopback: " << started.error().message();
    ASSERT_TRUE(started) << started.error().message();
    std::string origin = (*s)->Origin();
    std::string prefix = host == "::1" ? "http://[::1]:" : "http://127.0.0.1:";
    ASSERT_EQ(origin.substr(0, prefix.size()), prefix);
    EXPECT_GT(std::stoi(origin.substr(prefix.size())), 0);
    EXPECT_TRUE((*s)->Shutdown(platform::Context::WithTimeout(std::chrono::seconds(5))));
  }
}

// Tokens come from a pool refilled a page at a time: across several
// refills every token is new and well formed.
TEST(RandomToken, DistinctAcrossRefills) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    auto token = randomToken();
    ASSERT_TRUE(token);
    ASSERT_TRUE(lowerHex64(*token)) << *token;
    seen.insert(*token);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

// Equality needs identical text: a differing last character, a shorter prefix and the empty string
// all compare unequal.
TEST(TokenEqual, OnlyTheSameText) {
  EXPECT_TRUE(tokenEqual("abc", "abc"));
  EXPECT_FALSE(tokenEqual("abd", "abc"));
  EXPECT_FALSE(tokenEqual("ab", "abc"));
  EXPECT_FALSE(tokenEqual("", "abc"));
}

TEST(TicketTable, ValidUntilExpiryThenDropped) {
  TicketTable t;
  // A fixed point on TicketClock, so each expiry is checked against times the test chooses rather
  // than the real clock.
  auto t0 = TicketClock::time_point{} + std::chrono::hours(1);
  t.Issue("a", Ticket{"content", "h", "index.md", {}}, t0);
  for (auto at : {t0, t0 + kTicketLifetime - std::chrono::seconds(1)}) {
    auto got = t.Lookup("a", at);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->file, "index.md");
  }
  EXPECT_FALSE(t.Lookup("b", t0));
  // At exactly issue time plus kTicketLifetime the ticket counts as expired, and the failed lookup
  // also drops it, leaving the table empty.
  EXPECT_FALSE(t.Lookup("a", t0 + kTicketLifetime));
  EXPECT_EQ(t.size(), 0u);
}

TEST(TicketTable, FullTableEvictsEarliestAndIssuePrunesExpired) {
  TicketTable t;
  auto t0 = TicketClock::time_point{} + std::chrono::hours(1);
  // Issue times alternate between t0 and t0+1ms by index parity, so the even-numbered tickets
  // share the earliest expiry.
  for (size_t i = 0; i < kMaxTickets; ++i) {
    t.Issue("t" + std::to_string(i), Ticket{"cover", "h", "", {}}, t0 + std::chrono::milliseconds(i % 2));
  }
  // The table is full, so one ticket is evicted. Of the even-numbered tickets sharing the earliest
  // expiry, t0 was issued first and goes.
  t.Issue("new", Ticket{"cover", "h", "", {}}, t0 + std::chrono::milliseconds(2));
  EXPECT_EQ(t.size(), kMaxTickets);
  EXPECT_FALSE(t.Lookup("t0", t0));
  for (const char* kept : {"t1", "t2", "t255", "new"}) EXPECT_TRUE(t.Lookup(kept, t0)) << kept;
  // Equal expiries go in issue order.
  t.Issue("newer", Ticket{"cover", "h", "", {}}, t0);
  // The ticket newer has the same expiry as t2, t4 and the other even ones. t2 is now the first
  // issued among them, so it is evicted, while the odd-numbered t1 stays.
  EXPECT_FALSE(t.Lookup("t2", t0));
  EXPECT_TRUE(t.Lookup("t1", t0));

  // At t0 + kTicketLifetime + 2ms, every earlier expiry has been reached, the latest being new's
  // at t0 + 2ms + kTicketLifetime. Issuing therefore prunes them all, and only late remains.
  t.Issue("late", Ticket{"export", "h", "", {}}, t0 + kTicketLifetime + std::chrono::milliseconds(2));
  EXPECT_EQ(t.size(), 1u);
}

// A token issued again is one ticket with the later expiry: the table stays
// full at the limit and drops it in its turn, not twice.
TEST(TicketTable, ReissuedTokenIsOneTicket) {
  TicketTable t;
  auto t0 = TicketClock::time_point{} + std::chrono::hours(1);
  t.Issue("a", Ticket{"cover", "h", "", {}}, t0);
  t.Issue("a", Ticket{"export", "h", "", {}}, t0 + std::chrono::milliseconds(1));
  EXPECT_EQ(t.size(), 1u);
  // Tokens t1 up to kMaxTickets - 1 fill the table, all expiring later than a, which was reissued
  // at t0 + 1ms.
  for (size_t i = 1; i < kMaxTickets; ++i) {
    t.Issue("t" + std::to_string(i), Ticket{"cover", "h", "", {}}, t0 + std::chrono::milliseconds(2));
  }
  EXPECT_EQ(t.size(), kMaxTickets);
  ASSERT_TRUE(t.Lookup("a", t0));
  EXPECT_EQ(t.Lookup("a", t0)->kind, "export");
  // One eviction makes room for b. Ticket a holds the earliest expiry and goes, and t1 survives
  // because a was counted only once.
  t.Issue("b", Ticket{"cover", "h", "", {}}, t0 + std::chrono::milliseconds(3));
  EXPECT_EQ(t.size(), kMaxTickets);
  EXPECT_FALSE(t.Lookup("a", t0));
  EXPECT_TRUE(t.Lookup("t1", t0));
}

// Only actions of the form {{.Name}} are substituted, with spaces allowed inside the braces and
// names matched case-sensitively. Values are HTML-escaped, with quotes written as &#34; and &#39;,
// and a lone }} stays plain text. Unknown or lowercased names, a missing or bare dot, control
// actions, comments and an unclosed {{ make the whole template fail.
TEST(PageTemplate, SubstitutesTheFieldsEscapedAndRefusesAnythingElse) {
  TemplateFields fields = {{"Session", "ab"}, {"CSRF", "<x>&\"'"}, {"Version", "0.0.5-alpha"}};
  struct Case {
    std::string text, want;  // want empty: a failure
  } cases[] = {
      {"<p>{{.Session}}</p>", "<p>ab</p>"},
      {"{{ .Version }}{{.Session}}", "0.0.5-alphaab"},
      {"<meta content=\"{{.CSRF}}\">", "<meta content=\"&lt;x&gt;&amp;&#34;&#39;\">"},
      {"no actions }} at all", "no actions }} at all"},
      {"", ""},
      {"{{.Missing}}", ""},
      {"{{.session}}", ""},
      {"{{Session}}", ""},
      {"{{.}}", ""},
      {"{{if .Session}}x{{end}}", ""},
      {"{{/* note */}}", ""},
      {"tail {{.Session", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = executeTemplate(c.text, fields);
    if (c.want.empty() && !c.text.empty()) {
      EXPECT_FALSE(got) << *got;
      continue;
    }
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, c.want);
  }
}

// Only a-z, 0-9 and the hyphen survive; capitals, punctuation and non-ASCII bytes are dropped.
// Traced: My.Journal v2 loses M, the dot, J and the space, giving yournalv2. When nothing
// survives, as with ÄÖÜ, the empty name or three dots, the result is cartridge.
TEST(SafeFilename, KeepsLowerCaseLettersDigitsAndHyphens) {
  struct Case {
    std::string name, want;
  } cases[] = {
      {"news-2024", "news-2024"},
      {"My.Journal v2", "yournalv2"},
      {"a/../b", "ab"},
      {"ÄÖÜ", "cartridge"},
      {"", "cartridge"},
      {"...", "cartridge"},
      {"x\"; filename=y", "xfilenamey"},
      {"caf\xc3\xa9-menu", "caf-menu"},
  };
  // In x"; filename=y the quote, semicolon, space and equals sign are all removed, so the result
  // holds no character that could end a quoted filename.
  for (const auto& c : cases) EXPECT_EQ(safeFilename(c.name), c.want) << c.name;
}

}  // namespace
}  // namespace zul::localapi
