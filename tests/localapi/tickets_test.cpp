// Fresh cover and export tickets for the rows the interface shows: each
// link serves its kind of its object, a refreshed link works after the
// listing's own tickets were evicted, and malformed requests are refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api_fixture.h"

namespace zul::localapi {
namespace {

using storage::testing::Edition;
using storage::testing::Unsigned;
using testing::Answer;
using testing::APITest;
using testing::FakeRequest;

class TicketsTest : public APITest {
 protected:
  // Serves a ticket link the way the browser would ask for it.
  http::Response Follow(const std::string& url) {
    const std::string origin = server_->Origin();
    const size_t mark = url.find("?ticket=");
    EXPECT_EQ(url.substr(0, origin.size()), origin) << url;
    FakeRequest r;
    r.path = url.substr(origin.size(), mark - origin.size());
    r.query = {{"ticket", url.substr(mark + 8)}};
    r.headers = {{"Host", origin.substr(std::string("http://").size())}};
    http::Response w;
    server_->Dispatch(r, w);
    return w;
  }

  std::string Store(const std::string& name) {
    Edition e;
    e.name = name;
    return APITest::Store(Unsigned(e));
  }

  static std::string Body(const std::string& kind, const std::vector<std::string>& hashes) {
    std::string out = R"({"kind":")" + kind + R"(","hashes":[)";
    for (size_t i = 0; i < hashes.size(); ++i) out += (i ? ",\"" : "\"") + hashes[i] + "\"";
    return out + "]}";
  }
};

TEST_F(TicketsTest, IssuesWorkingLinksOfTheAskedKind) {
  const std::string a = Store("alpha");
  const std::string b = Store("beta");
  Answer covers = Post("tickets", Body("cover", {a, b, a}));
  ASSERT_EQ(covers.status(), 200) << covers.response.body;
  ASSERT_EQ(covers["tickets"].members().size(), 2u);
  for (const std::string& hash : {a, b}) {
    const platform::Json* link = covers["tickets"].find(hash);
    ASSERT_NE(link, nullptr) << hash;
    http::Response w = Follow(link->text());
    EXPECT_EQ(w.status, 200);
    EXPECT_EQ(w.Get("Content-Type"), "image/png");
    EXPECT_EQ(w.Get("Content-Disposition"), "");
  }
  Answer exports = Post("tickets", Body("export", {b}));
  ASSERT_EQ(exports.status(), 200);
  http::Response w = Follow(exports["tickets"].find(b)->text());
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.Get("Content-Disposition"), "attachment; filename=\"beta.zul.png\"");
  // A cover ticket is no export ticket.
  const std::string cover = covers["tickets"].find(b)->text();
  const std::string swapped = server_->Origin() + "/export" + cover.substr(cover.find('?'));
  EXPECT_EQ(Follow(swapped).status, 403);
}

TEST_F(TicketsTest, RefreshWorksAfterTheListingEvictedItsOwnTickets) {
  const std::string first = Store("first");
  Answer listing = Get("library");
  const std::string stale = listing["objects"].items()[0].find("export_url")->text();
  // Another tab's listings of a large library fill the table.
  for (int i = 0; i < 130; ++i) ASSERT_EQ(Get("library").status(), 200);
  for (int i = 0; i < 2; ++i) ASSERT_EQ(Post("tickets", Body("cover", {first})).status(), 200);
  EXPECT_EQ(Follow(stale).status, 403);
  Answer fresh = Post("tickets", Body("export", {first}));
  EXPECT_EQ(Follow(fresh["tickets"].find(first)->text()).status, 200);
}

TEST_F(TicketsTest, RefusesMalformedRequests) {
  const std::string hash(64, 'a');
  std::vector<std::string> tooMany(65, hash);
  struct Case {
    const char* what;
    std::string body;
    std::string error;
  };
  const Case cases[] = {
      {"content is never handed out here", Body("content", {hash}), "INVALID_TICKET_REQUEST"},
      {"no kind", R"({"hashes":[")" + hash + R"("]})", "INVALID_TICKET_REQUEST"},
      {"no hashes", Body("cover", {}), "INVALID_TICKET_REQUEST"},
      {"more than 64 hashes", Body("cover", tooMany), "INVALID_TICKET_REQUEST"},
      {"upper-case hash", Body("cover", {std::string(64, 'A')}), "INVALID_TICKET_REQUEST"},
      {"short hash", Body("cover", {std::string(63, 'a')}), "INVALID_TICKET_REQUEST"},
      {"unknown member", R"({"kind":"cover","hashes":[],"file":"x"})", "INVALID_JSON"},
      {"hashes not a list", R"({"kind":"cover","hashes":"x"})", "INVALID_JSON"},
  };
  for (const Case& c : cases) {
    Answer a = Post("tickets", c.body);
    EXPECT_EQ(a.status(), 400) << c.what;
    EXPECT_EQ(a.error().substr(0, c.error.size()), c.error) << c.what;
  }
  // Issuing changes server state, so it is a POST (and needs the CSRF token).
  Answer a = Get("tickets");
  EXPECT_EQ(a.status(), 405);
}

}  // namespace
}  // namespace zul::localapi
