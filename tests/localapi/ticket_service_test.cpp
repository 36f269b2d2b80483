// Content, cover and export tickets over real HTTP: what each serves, how
// a page is kept once rendered, and when a ticket stops working.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "browser/fixture.h"
#include "localapi/server_impl.h"
#include "server_fixture.h"

namespace zul::localapi {
namespace {

using testing::ErrorBody;
using testing::Exchange;
using testing::ExpectSecurityHeaders;
using testing::LocalServerTest;
using testing::RawClient;
using testing::Reply;

class TicketServiceTest : public LocalServerTest {
 protected:
  void SetUp() override {
    LocalServerTest::SetUp();
    bytes_ = browser::testing::PackPage({}, std::nullopt);
    storage::ImportOptions options;
    options.source = "test";
    auto imported = library_->Import(platform::Context(), bytes_, options);
    ASSERT_TRUE(imported) << imported.error().message();
    hash_ = imported->object.hash;
  }

  std::string bytes_;
  std::string hash_;
};

TEST_F(TicketServiceTest, ContentCoverAndExport) {
  auto got = library_->Get(hash_);
  ASSERT_TRUE(got);
  auto rendered = renderer::Render(got->first, "page.md");
  ASSERT_TRUE(rendered);
  struct Case {
    std::string kind, file;
    std::string type, body, disposition, policy;
  } cases[] = {
      {"content", "page.md", "text/html; charset=utf-8", rendered->html, "",
       "default-src 'none'; script-src 'none'; connect-src 'none'; object-src 'none'; base-uri 'none'; "
       "form-action 'none'; frame-src 'none'; img-src data:; style-src 'unsafe-inline'; frame-ancestors "
       "'self'"},
      {"cover", "", "image/png", got->first.cover, "", ""},
      {"export", "", "image/png", bytes_, "attachment; filename=\"news.zul.png\"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    std::string target = Target(server_->ticketURL(c.kind, hash_, c.file));
    // A ticket is not used up: it answers again, with no session at all.
    for (int i = 0; i < 2; ++i) {
      auto r = Exchange(port_, Fill("GET " + target + " HTTP/1.1\r\nHost: {host}\r\n\r\n"));
      ASSERT_TRUE(r);
      EXPECT_EQ(r->status, 200);
      ExpectSecurityHeaders(*r);
      EXPECT_EQ(r->header("Content-Type"), c.type);
      EXPECT_EQ(r->header("Content-Disposition"), c.disposition);
      EXPECT_EQ(r->header("Content-Security-Policy"), c.policy);
      EXPECT_EQ(r->body, c.body);
    }
  }
  EXPECT_NE(got->first.cover, bytes_);
}

TEST_F(TicketServiceTest, ContentThatCannotBeRendered) {
  for (std::string file : {"missing.md", "manifest.json"}) {
    std::string target = Target(server_->ticketURL("content", hash_, file));
    // A failure is not kept: it is rendered, and refused, every time.
    for (int i = 0; i < 2; ++i) {
      auto r = Get(target);
      ASSERT_TRUE(r);
      EXPECT_EQ(r->status, 415);
      EXPECT_EQ(r->body, ErrorBody("UNSUPPORTED_PROFILE", "content cannot be rendered"));
    }
  }
}

// Pages are rendered once and kept, so each request must still notice that
// the object has gone, however it went.
TEST_F(TicketServiceTest, ContentAnswersNotFoundOnceTheObjectLeaves) {
  auto other = storage::testing::MustOpen(dir_.path());
  ASSERT_TRUE(other);
  struct Case {
    std::string name;
    std::function<void()> leave;
  } cases[] = {
      {"removed through the server's service", [&] { ASSERT_TRUE(server_->service().Remove(hash_)); }},
      {"removed by another library handle", [&] { ASSERT_TRUE(other->Remove(hash_)); }},
      // Still catalogued, but the file no longer holds the object.
      {"file written over in place", [&] {
         std::ofstream out(library_->objectPath(hash_), std::ios::binary | std::ios::trunc);
         out << "not the object";
       }},
  };
  auto got = library_->Get(hash_);
  ASSERT_TRUE(got);
  auto rendered = renderer::Render(got->first, "page.md");
  ASSERT_TRUE(rendered);
  std::string target = Target(server_->ticketURL("content", hash_, "page.md"));
  storage::ImportOptions options;
  options.source = "test";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Stored again (the last case sets the damaged file aside): the ticket
    // answers the page again.
    ASSERT_TRUE(library_->Import(platform::Context(), bytes_, options));
    for (int i = 0; i < 2; ++i) {
      auto r = Get(target);
      ASSERT_TRUE(r);
      EXPECT_EQ(r->status, 200);
      EXPECT_EQ(r->body, rendered->html);
    }
    c.leave();
    auto r = Get(target);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404);
    EXPECT_EQ(r->body, ErrorBody("NOT_FOUND", "object not found"));
  }
}

// A page once rendered is answered again without reading the object: with
// the object's file unreadable but unchanged, the kept page still answers,
// and only a page not rendered yet fails.
TEST_F(TicketServiceTest, ContentIsNotRenderedAgain) {
  std::string page = Target(server_->ticketURL("content", hash_, "page.md"));
  auto first = Get(page);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->status, 200);
  const std::string hash = hash_;
  platform::SetFaultInjector([hash](std::string_view op, const std::string& path) {
    return (op == "open" || op == "read") && path.find(hash) != std::string::npos ? EIO : 0;
  });
  auto again = Get(page);
  auto other = Get(Target(server_->ticketURL("content", hash_, "index.md")));
  platform::SetFaultInjector({});
  ASSERT_TRUE(again && other);
  EXPECT_EQ(again->status, 200);
  EXPECT_EQ(again->body, first->body);
  EXPECT_EQ(other->status, 404);
}

TEST_F(TicketServiceTest, TicketsExpireAfterFifteenMinutes) {
  std::string target = Target(server_->ticketURL("content", hash_, "index.md"));
  Advance(std::chrono::minutes(15) - std::chrono::milliseconds(1));
  auto r = Get(target);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  Advance(std::chrono::milliseconds(1));
  r = Get(target);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403);
  EXPECT_EQ(r->body, ErrorBody("TICKET_REJECTED", "invalid or expired ticket"));
}

TEST_F(TicketServiceTest, The257thTicketEvictsTheEarliest) {
  std::vector<std::string> targets;
  for (int i = 0; i < 257; ++i) {
    targets.push_back(Target(server_->ticketURL("cover", hash_, "")));
    if (i == 0) Advance(std::chrono::milliseconds(1));
  }
  auto first = Get(targets[0]);
  auto second = Get(targets[1]);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->status, 403);
  EXPECT_EQ(second->status, 200);
}

}  // namespace
}  // namespace zul::localapi
