// Opening domain addresses through a real HTTPS server: first use, updates
// and the offline switch.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "support/hosting_server.h"
#include "fixture.h"
#include "identity/key_id.h"
#include "platform/digest.h"
#include "publishing/publish.h"
#include "resolver/error.h"

namespace zul::browser {
namespace {

using testing::PackPage;
using testing::ServiceTest;

class NetworkTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    std::string why;
    server_ = zul::testing::HostingServer::Start(dir_ / "server", {"alpha.test"}, 0, &why);
    if (!server_) GTEST_SKIP() << why;
    storage::Config config = service_->Config();
    config.network_policy.local_origins["https://alpha.test"] = server_->Address();
    config.network_policy.tls_ca_file = server_->CAFile();
    ASSERT_TRUE(service_->SaveConfig(config));
  }

  void Publish(const std::vector<std::string>& cartridges) {
    auto index =
        publishing::Publish("alpha.test", server_->Root("alpha.test"), key_.private_key, 0, cartridges);
    ASSERT_TRUE(index) << index.error().message();
  }

  const identity::KeyPair key_ = *identity::GenerateKey();
  std::unique_ptr<zul::testing::HostingServer> server_;
};

TEST_F(NetworkTest, FirstUseUpdateAndOffline) {
  const std::string v1 = PackPage({.version = 1}, key_.private_key);
  const std::string v2 = PackPage({.version = 2, .previous = platform::Sha256Hex(v1)}, key_.private_key);
  Publish({v1});
  const std::string address = "zul://alpha.test/news";
  const platform::Context ctx;

  // A first association needs acceptance; the refusal adds no entry.
  auto refused = service_->Open(ctx, address, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(CodeName(resolver::CodeOf(refused.error())), "TOFU_REQUIRED");
  EXPECT_EQ(service_->Current(), nullptr);

  auto first = service_->Open(ctx, address, {.accept_first_use = true});
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->object.version, 1);
  EXPECT_EQ(first->state, "VERIFIED");
  EXPECT_FALSE(first->from_cache);
  EXPECT_THAT(first->location, ::testing::StartsWith("https://alpha.test/"));
  EXPECT_EQ(first->head.version, 1);

  // Checking for an update finds version 2 and adds no entry.
  Publish({v2});
  auto updated = service_->Open(ctx, address, {.update = true});
  ASSERT_TRUE(updated) << updated.error().message();
  EXPECT_EQ(updated->object.version, 2);
  EXPECT_EQ(updated->uri, address);
  EXPECT_FALSE(service_->Back(ctx));
  EXPECT_FALSE(service_->Forward(ctx));

  // The next open is answered from the library; offline, an update is not
  // attempted and the local answer carries a warning.
  auto again = service_->Open(ctx, address, {});
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->from_cache);
  EXPECT_EQ(again->object.version, 2);
  ASSERT_TRUE(service_->SetOffline(true));
  auto offline = service_->Open(ctx, address, {.update = true});
  ASSERT_TRUE(offline) << offline.error().message();
  EXPECT_TRUE(offline->offline);
  EXPECT_EQ(offline->warning, "offline mode; no update was attempted");
  auto back = service_->Back(ctx);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->object.version, 2);  // the first open's address now resolves to the new head
}

}  // namespace
}  // namespace zul::browser
