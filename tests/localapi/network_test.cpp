// Opening a domain address through the API against a real HTTPS server on
// 127.0.0.1: the accept flags reach the resolver and a refusal carries its
// classified code.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "api_fixture.h"
#include "identity/key_id.h"
#include "platform/digest.h"
#include "publishing/publish.h"
#include "support/hosting_server.h"

namespace zul::localapi {
namespace {

using testing::Answer;
using testing::APITest;

class NetworkTest : public APITest {
 protected:
  void SetUp() override {
    APITest::SetUp();
    std::string why;
    hosting_ = zul::testing::HostingServer::Start(dir_ / "server", {"alpha.test"}, 0, &why);
    if (!hosting_) GTEST_SKIP() << why;
    storage::Config config = library_->Config();
    config.offline = false;
    config.network_policy.local_origins["https://alpha.test"] = hosting_->Address();
    config.network_policy.tls_ca_file = hosting_->CAFile();
    ASSERT_TRUE(library_->SaveConfig(config));
  }

  std::unique_ptr<zul::testing::HostingServer> hosting_;
};

TEST_F(NetworkTest, FirstUseNeedsAcceptance) {
  const identity::KeyPair key = *identity::GenerateKey();
  storage::testing::Edition v1;
  v1.name = "news";
  storage::testing::Edition v2 = v1;
  v2.version = 2;
  const std::string first = storage::testing::PackEdition(v1, key.private_key);
  v2.previous = platform::Sha256Hex(first);
  auto publish = [&](const std::string& cartridge) {
    auto index = publishing::Publish("alpha.test", hosting_->Root("alpha.test"), key.private_key, 0, {cartridge});
    ASSERT_TRUE(index) << index.error().message();
  };
  publish(first);

  Answer refused = Post("open", R"({"uri":"zul://alpha.test/news"})");
  EXPECT_EQ(refused.status(), 400);
  EXPECT_EQ(refused.error(), "TOFU_REQUIRED publication could not be opened");
  // The refusal shows what was presented, for the interface to confirm.
  const platform::Json* review = refused["error"].find("review");
  ASSERT_NE(review, nullptr) << refused.response.body;
  EXPECT_EQ(review->find("domain")->text(), "alpha.test");
  EXPECT_EQ(review->find("public_key")->text(), key.key_id);
  EXPECT_EQ(review->find("sequence")->as_int(), 1);
  EXPECT_EQ(review->find("payload_sha256")->text().size(), 64u);

  // A confirmation that names another key than the one presented is refused
  // again with the review, and binds nothing.
  const std::string other = identity::GenerateKey()->key_id;
  Answer mismatch =
      Post("open", R"({"uri":"zul://alpha.test/news","accept_tofu":true,"accept_tofu_key":")" + other + R"("})");
  EXPECT_EQ(mismatch.status(), 400);
  EXPECT_EQ(mismatch["error"].find("review")->find("public_key")->text(), key.key_id);
  EXPECT_FALSE(*library_->Binding("alpha.test"));

  Answer accepted = Post(
      "open", R"({"uri":"zul://alpha.test/news","accept_tofu":true,"accept_tofu_key":")" + key.key_id + R"("})");
  ASSERT_EQ(accepted.status(), 200) << accepted.response.body;
  EXPECT_EQ(accepted["object"].find("version")->as_int(), 1);
  EXPECT_EQ(accepted["state"].text(), "VERIFIED");

  // "update" asks the network for the newer edition.
  publish(storage::testing::PackEdition(v2, key.private_key));
  EXPECT_EQ(Post("open", R"({"uri":"zul://alpha.test/news"})")["object"].find("version")->as_int(), 1);
  Answer updated = Post("open", R"({"uri":"zul://alpha.test/news","update":true})");
  ASSERT_EQ(updated.status(), 200) << updated.response.body;
  EXPECT_EQ(updated["object"].find("version")->as_int(), 2);
}

}  // namespace
}  // namespace zul::localapi
