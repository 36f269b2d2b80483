// The API on a real temporary library, driven through fake requests.
#ifndef ZUL_TESTS_LOCALAPI_API_FIXTURE_H_
#define ZUL_TESTS_LOCALAPI_API_FIXTURE_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "http/fake_request.h"
#include "localapi/server.h"
#include "platform/json_decode.h"
#include "storage/cartridges.h"
#include "storage/temp_dir.h"

namespace zul::localapi::testing {

using http::testing::FakeRequest;
using platform::Json;

// What an answer says: its status and, for an error, "CODE message".
struct Answer {
  http::Response response;
  Json json;

  int status() const { return response.status; }
  std::string error() const {
    const Json* e = json.find("error");
    if (e == nullptr) return "";
    return e->find("code")->text() + " " + e->find("message")->text();
  }
  const Json& operator[](std::string_view key) const {
    static const Json kNull;
    const Json* v = json.find(key);
    return v ? *v : kNull;
  }
  // The member names of the top-level object, in written order.
  std::vector<std::string> keys() const {
    std::vector<std::string> out;
    for (const auto& [k, v] : json.members()) out.push_back(k);
    return out;
  }
};

// A library under dir that can never reach the network, and a server for
// it on host (not started).
inline void OpenOffline(const std::string& dir, const std::string& host,
                        std::shared_ptr<storage::Library>* library,
                        std::unique_ptr<Server>* server) {
  *library = storage::testing::MustOpen(dir);
  ASSERT_TRUE(*library);
  storage::Config config = (*library)->Config();
  config.offline = true;
  ASSERT_TRUE((*library)->SaveConfig(config));
  auto made = Server::New(*library, host, 0);
  ASSERT_TRUE(made) << made.error().message();
  *server = std::move(*made);
}

class APITest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(OpenOffline(dir_.path(), "", &library_, &server_)); }

  Answer Send(FakeRequest& r) {
    Answer a;
    server_->Dispatch(r, a.response);
    auto json = platform::DecodeJsonDocument(a.response.body);
    EXPECT_TRUE(json) << r.method << " " << r.path << ": " << a.response.body;
    if (json) a.json = std::move(*json);
    return a;
  }

  Answer Call(std::string method, std::string path, std::string body = "",
              std::vector<std::pair<std::string, std::string>> query = {}) {
    FakeRequest r;
    r.method = std::move(method);
    r.path = std::move(path);
    r.body = std::move(body);
    r.query = std::move(query);
    return Send(r);
  }
  Answer Get(std::string route, std::vector<std::pair<std::string, std::string>> query = {}) {
    return Call("GET", "/api/" + route, "", std::move(query));
  }
  Answer Post(std::string route, std::string body = "") { return Call("POST", "/api/" + route, std::move(body)); }

  // Imports bytes straight into the library and returns their hash.
  std::string Store(const std::string& bytes) {
    storage::ImportOptions options;
    options.source = "test";
    auto r = library_->Import(platform::Context(), bytes, options);
    EXPECT_TRUE(r) << r.error().message();
    return r ? r->object.hash : std::string();
  }

  storage::testing::TempDir dir_;
  std::shared_ptr<storage::Library> library_;
  std::unique_ptr<Server> server_;
};

}  // namespace zul::localapi::testing

#endif  // ZUL_TESTS_LOCALAPI_API_FIXTURE_H_
