// The API over real HTTP on 127.0.0.1: an upload, an open whose content
// ticket serves the page, and the listing's tickets serving a cover and the
// exact stored bytes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "http/raw_client.h"
#include "localapi/server.h"
#include "api_fixture.h"
#include "platform/digest.h"
#include "platform/json_decode.h"
#include "storage/cartridges.h"
#include "storage/temp_dir.h"

namespace zul::localapi {
namespace {

// Reply is one decoded answer; json stays empty unless the Content-Type starts with
// application/json.
struct Reply {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  platform::Json json;
};

class HTTPTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure inside the helper only returns from the helper; wrapping the call makes
    // SetUp stop there too.
    ASSERT_NO_FATAL_FAILURE(testing::OpenOffline(dir_.path(), "127.0.0.1", &library_, &server_));
    auto started = server_->Start();
    ASSERT_TRUE(started) << started.error().message();
    host_ = server_->Origin().substr(std::string("http://").size());
  }
  void TearDown() override {
    // server_ stays null when SetUp failed before the server was made.
    if (server_) {
      EXPECT_TRUE(server_->Shutdown(platform::Context::WithTimeout(std::chrono::seconds(5))));
    }
  }

  // One request on its own connection, with the session and CSRF tokens.
  Reply Send(std::string_view method, const std::string& target, const std::string& body = "",
             const std::string& content_type = "") {
    // Connection: close keeps each call to one exchange, and Content-Length is sent even for an
    // empty body, as 0.
    std::string request = std::string(method) + " " + target + " HTTP/1.1\r\nHost: " + host_ +
                          "\r\nX-ZUL-Session: " + server_->SessionToken() + "\r\nX-ZUL-CSRF: " +
                          server_->CSRFToken() + "\r\nConnection: close\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n";
    if (!content_type.empty()) request += "Content-Type: " + content_type + "\r\n";
    request += "\r\n" + body;
    const uint16_t port = static_cast<uint16_t>(std::stoi(host_.substr(host_.rfind(':') + 1)));
    Reply reply;
    auto raw = http::testing::Exchange(port, request);
    EXPECT_TRUE(raw) << method << " " << target;
    // A failed exchange returns status 0, so the caller's status assertion fails instead of
    // reading empty fields.
    if (!raw) return reply;
    reply.status = raw->status;
    for (const auto& [name, value] : raw->headers) {
      std::string key = name;
      for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // The names are lowered for lookup, so when a name repeats, the later value replaces the
      // earlier one.
      reply.headers[key] = value;
    }
    reply.body = raw->body;
    // rfind at position 0 tests for a prefix, so "application/json; charset=utf-8" is decoded too.
    if (raw->header("Content-Type").rfind("application/json", 0) == 0) {
      auto json = platform::DecodeJsonDocument(reply.body);
      EXPECT_TRUE(json) << reply.body;
      if (json) reply.json = std::move(*json);
    }
    return reply;
  }
  // A link the API handed out, fetched as the interface would.
  Reply Follow(const std::string& url) {
    // Links are absolute under the origin; stripping it turns origin + "/content?ticket=t" into
    // "/content?ticket=t".
    EXPECT_THAT(url, ::testing::StartsWith(server_->Origin() + "/"));
    return Send("GET", url.substr(server_->Origin().size()));
  }

  storage::testing::TempDir dir_;
  std::shared_ptr<storage::Library> library_;
  std::unique_ptr<Server> server_;
  std::string host_;
};

TEST_F(HTTPTest, UploadOpenAndTickets) {
  const std::string cartridge = storage::testing::Unsigned();
  const std::string hash = platform::Sha256Hex(cartridge);
  // There is a single part named "files" with boundary XyZ, and the final "--XyZ--" closes the
  // form.
  const std::string form = "--XyZ\r\nContent-Disposition: form-data; name=\"files\"; filename=\"page.zul.png\"\r\n"
                           "Content-Type: image/png\r\n\r\n" +
                           cartridge + "\r\n--XyZ--\r\n";
  Reply imported = Send("POST", "/api/import", form, "multipart/form-data; boundary=XyZ");
  ASSERT_EQ(imported.status, 200) << imported.body;
  EXPECT_EQ(imported.headers["content-security-policy"], "default-src 'none'; frame-ancestors 'none'; base-uri 'none'");
  // The import's first record must carry the SHA-256 of the exact bytes uploaded.
  const platform::Json& record = imported.json.find("imports")->items().at(0);
  EXPECT_EQ(record.find("result")->find("object")->find("hash")->text(), hash);

  // The open names the cartridge by content address, using the hash just checked.
  Reply opened = Send("POST", "/api/open", R"({"uri":"zul://sha256/)" + hash + R"("})");
  ASSERT_EQ(opened.status, 200) << opened.body;
  Reply page = Follow(opened.json.find("content_url")->text());
  ASSERT_EQ(page.status, 200) << page.body;
  EXPECT_EQ(page.headers["content-type"], "text/html; charset=utf-8");
  EXPECT_THAT(page.body, ::testing::HasSubstr("hello"));

  Reply listing = Send("GET", "/api/library");
  ASSERT_EQ(listing.status, 200) << listing.body;
  const platform::Json& row = listing.json.find("objects")->items().at(0);
  Reply cover = Follow(row.find("cover_url")->text());
  ASSERT_EQ(cover.status, 200) << cover.body;
  EXPECT_EQ(cover.headers["content-type"], "image/png");
  // The eight bytes are the PNG signature.
  EXPECT_EQ(cover.body.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_LT(cover.body.size(), cartridge.size());  // the payload is left out
  Reply exported = Follow(row.find("export_url")->text());
  ASSERT_EQ(exported.status, 200);
  // The export must be byte-for-byte the uploaded cartridge.
  EXPECT_EQ(exported.body, cartridge);
  // A cover ticket is no export ticket.
  std::string cover_url = row.find("cover_url")->text();
  // This keeps the cover link's query, from '?' onward, and presents it to "/export"; the 403
  // shows a ticket works only on the route it was issued for.
  Reply wrong = Follow(server_->Origin() + "/export" + cover_url.substr(cover_url.find('?')));
  EXPECT_EQ(wrong.status, 403);
}

TEST_F(HTTPTest, OversizedFileIsRefused) {
  // 2097153 bytes is 2 MiB (2 × 1048576) plus one byte, the smallest file over the bound.
  const std::string form = "--XyZ\r\nContent-Disposition: form-data; name=\"files\"; filename=\"big.png\"\r\n\r\n" +
                           std::string(2097153, 'z') + "\r\n--XyZ--\r\n";
  Reply refused = Send("POST", "/api/import", form, "multipart/form-data; boundary=XyZ");
  EXPECT_EQ(refused.status, 413);
  // The whole error body is compared, including its trailing newline.
  EXPECT_EQ(refused.body, R"({"error":{"code":"UPLOAD_TOO_LARGE","message":"cartridge exceeds 2 MiB"}})"
                          "\n");
}

}  // namespace
}  // namespace zul::localapi
