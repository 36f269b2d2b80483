// The preview's server: its change route (session guard, bounded wait,
// generations, an error and the recovery) and the routes a preview, which
// has no library, answers or refuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "browser/preview.h"
#include "manifest/error.h"
#include "localapi/api_fixture.h"
#include "storage/config.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace zul::localapi::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using storage::testing::Edition;
using storage::testing::Unsigned;

class PreviewAPITest : public ::testing::Test {
 protected:
  void SetUp() override {
    preview_ = std::make_shared<browser::Preview>("site", "cover.png");
    auto service = std::make_shared<browser::Service>(preview_, storage::defaultConfig("/nowhere"));
    auto made = Server::New(service, "", 0);
    ASSERT_TRUE(made) << made.error().message();
    server_ = std::move(*made);
  }

  Answer Send(FakeRequest& r, bool envelope = false) {
    Answer a;
    if (envelope) {
      server_->Handle(r, a.response);
    } else {
      server_->Dispatch(r, a.response);
    }
    auto json = platform::DecodeJsonDocument(a.response.body);
    if (json) a.json = std::move(*json);
    return a;
  }
  // The change route, answering within wait at most.
  Answer Changes(std::string after, std::chrono::milliseconds wait = std::chrono::milliseconds(0)) {
    FakeRequest r;
    r.path = "/api/preview";
    if (!after.empty()) r.query = {{"after", after}};
    r.ctx = platform::Context::WithTimeout(wait);
    return Send(r);
  }
  Answer Open(const std::string& uri) {
    FakeRequest r;
    r.method = "POST";
    r.path = "/api/open";
    r.body = R"({"uri":")" + uri + R"("})";
    return Send(r);
  }

  std::shared_ptr<browser::Preview> preview_;
  std::unique_ptr<Server> server_;
};

TEST_F(PreviewAPITest, TheChangeRouteIsBehindTheSession) {
  FakeRequest r;
  r.path = "/api/preview";
  const std::string origin = server_->Origin();
  r.headers = {{"Host", origin.substr(std::string("http://").size())}};
  EXPECT_EQ(Send(r, true).status(), 401);
  r.headers.push_back({"X-ZUL-Session", server_->SessionToken()});
  EXPECT_EQ(Send(r, true).status(), 200);
}

TEST_F(PreviewAPITest, GenerationsErrorAndRecovery) {
  // Before the first build: generation 0, answered at once without "after".
  Answer a = Changes("");
  ASSERT_EQ(a.status(), 200) << a.response.body;
  EXPECT_EQ(a["generation"].text(), "0");
  EXPECT_EQ(Changes("x").status(), 400);

  const std::string first = Unsigned({.body = "first"});
  preview_->Publish(evaluation::Parse(first));
  a = Changes("0");
  EXPECT_EQ(a["generation"].text(), "1");
  EXPECT_EQ(a["hash"].text(), evaluation::hashBytes(first));
  EXPECT_EQ(a["entrypoint"].text(), "index.md");
  EXPECT_EQ(a["directory"].text(), "site");

  // A wait on the current generation ends with the request's context,
  // unchanged...
  const auto started = std::chrono::steady_clock::now();
  a = Changes("1", std::chrono::milliseconds(200));
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(200));
  EXPECT_EQ(a["generation"].text(), "1");
  // ...and a build wakes it at once: here a failure, as pack words it.
  auto waiting = std::async(std::launch::async, [&] { return Changes("1", std::chrono::seconds(20)); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  preview_->Publish(Fail(manifest::Failure(platform::Code::kInvalidManifest, "object member name expected at byte 1")));
  a = waiting.get();
  EXPECT_EQ(a["generation"].text(), "2");
  EXPECT_EQ(a.error(), "INVALID_MANIFEST manifest: INVALID_MANIFEST: object member name expected at byte 1");
  EXPECT_EQ(a["error"].find("file")->text(), "manifest.json");
  EXPECT_EQ(a.json.find("hash"), nullptr);
  EXPECT_EQ(Open("zul://sha256/" + evaluation::hashBytes(first)).error(), "NOT_FOUND publication could not be opened");

  // Fixed: the new build opens, its page is served, the old one is gone.
  const std::string fixed = Unsigned({.body = "fixed"});
  preview_->Publish(evaluation::Parse(fixed));
  a = Changes("2");
  EXPECT_EQ(a["generation"].text(), "3");
  EXPECT_EQ(a["hash"].text(), evaluation::hashBytes(fixed));
  // The answer carries the page it opened, exactly as its ticket serves it.
  ASSERT_NE(a.json.find("open"), nullptr) << a.response.body;
  const std::string carried = a["html"].text();
  EXPECT_THAT(carried, HasSubstr("fixed"));
  const std::string opened_url = a["open"].find("content_url")->text();
  FakeRequest same;
  same.path = "/content";
  same.query = {{"ticket", opened_url.substr(opened_url.find('=') + 1)}};
  EXPECT_EQ(Send(same).response.body, carried);
  Answer opened = Open("zul://sha256/" + evaluation::hashBytes(fixed));
  ASSERT_EQ(opened.status(), 200) << opened.response.body;
  EXPECT_EQ(opened["state"].text(), "UNSIGNED");
  EXPECT_EQ(opened["file"].text(), "index.md");
  const std::string content = opened["content_url"].text();
  ASSERT_THAT(content, StartsWith(server_->Origin() + "/content?ticket="));
  FakeRequest page;
  page.path = "/content";
  page.query = {{"ticket", content.substr(content.find('=') + 1)}};
  Answer served = Send(page);
  EXPECT_EQ(served.status(), 200);
  EXPECT_THAT(served.response.body, HasSubstr("fixed"));
}

TEST_F(PreviewAPITest, WaitersAreBounded) {
  preview_->Publish(evaluation::Parse(Unsigned()));
  std::vector<std::future<Answer>> waiting;
  for (int i = 0; i < browser::Preview::kMaxWaiters; i++) {
    waiting.push_back(std::async(std::launch::async, [&] { return Changes("1", std::chrono::seconds(20)); }));
  }
  // The waiters take their places within this; one more is refused. (A
  // request whose time is up never takes a place.)
  Answer busy;
  for (int i = 0; i < 200; i++) {
    busy = Changes("1");
    if (busy.status() == 429) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(busy.error(), "PREVIEW_BUSY too many pages are waiting for the preview") << busy.response.body;
  // Closing (the server stopping) lets every waiter go at once.
  preview_->Close();
  for (auto& w : waiting) {
    Answer a = w.get();
    EXPECT_EQ(a["generation"].text(), "1") << a.response.body;
  }
}

TEST_F(PreviewAPITest, WhatNeedsALibraryIsRefused) {
  preview_->Publish(evaluation::Parse(Unsigned()));
  const struct {
    const char* method;
    const char* path;
  } refused[] = {
      {"GET", "/api/library"},    {"POST", "/api/favorite"},           {"GET", "/api/versions"},
      {"POST", "/api/import"},    {"POST", "/api/remove"},             {"POST", "/api/config/preferences"},
      {"GET", "/export"},         {"POST", "/api/identities/create"}, {"POST", "/api/history/clear"},
  };
  for (const auto& c : refused) {
    FakeRequest r;
    r.method = c.method;
    r.path = c.path;
    Answer a = Send(r);
    EXPECT_EQ(a.status(), 409) << c.path;
    EXPECT_EQ(a.error(), "NOT_IN_PREVIEW not available in a preview") << c.path;
  }
  FakeRequest status;
  status.path = "/api/status";
  Answer a = Send(status);
  EXPECT_EQ(a.status(), 200);
  EXPECT_EQ(a["config"].find("external_links")->text(), "confirm");
}

}  // namespace
}  // namespace zul::localapi::testing
