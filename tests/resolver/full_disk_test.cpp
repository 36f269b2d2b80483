// A download that the library cannot store because the disk is full is a
// local failure: reported with its path, never as a network failure, and
// never answered from the local copy as if only the network had failed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>

#include "identity/key_id.h"
#include "platform/digest.h"
#include "platform/fs.h"
#include "publishing/index.h"
#include "resolver/resolver.h"
#include "storage/cartridges.h"
#include "storage/temp_dir.h"
#include "transport/client.h"
#include "transport/roots.h"
#include "support/loopback_servers.h"

// Replies and editions name only the members they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace zul::resolver {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

constexpr char kDomain[] = "news.test";
constexpr char kAddress[] = "zul://news.test/news";

// Fails every write beneath the object store with ENOSPC while it lives.
class FullObjectStore {
 public:
  FullObjectStore() {
    platform::SetFaultInjector([](std::string_view op, const std::string& path) {
      return op == "write" && path.find("/objects/") != std::string::npos ? ENOSPC : 0;
    });
  }
  ~FullObjectStore() { platform::SetFaultInjector({}); }
};

TEST(FullDisk, StoringADownloadFailsAsStorageWithThePath) {
  const testing::TestCA ca;
  const identity::KeyPair key = *identity::GenerateKey();
  const std::string v1 = storage::testing::PackEdition({.version = 1}, key.private_key);
  const std::string v2 = storage::testing::PackEdition(
      {.version = 2, .previous = platform::Sha256Hex(v1)}, key.private_key);
  const auto entry = [](const std::string& c, int64_t version) {
    const std::string h = platform::Sha256Hex(c);
    return publishing::Entry{"news", version, "sha256:" + h, "/zul/" + h + ".zul.png"};
  };
  std::mutex mu;
  std::string index = publishing::SignPayload(key.private_key, publishing::kProtocol, kDomain, key.key_id, 1,
                                              {entry(v1, 1)})->raw;
  testing::HTTPSServer server(ca.Issue({kDomain}), [&](const testing::SeenRequest& r) -> testing::Reply {
    std::lock_guard<std::mutex> lock(mu);
    if (r.target == "/.well-known/zul.json") return {.body = index};
    if (r.target == entry(v1, 1).url) return {.body = v1};
    if (r.target == entry(v2, 2).url) return {.body = v2};
    return {.status = 404};
  });
  transport::Roots roots;
  roots.AddPEM(ca.cert_pem());
  auto client = transport::New(false, 30s, roots,
                               {{std::string("https://") + kDomain, "127.0.0.1:" + std::to_string(server.port())}});
  ASSERT_TRUE(client) << client.error().message();
  storage::testing::TempDir dir;
  auto lib = storage::testing::MustOpen(dir.path());
  ASSERT_TRUE(lib);
  const Resolver resolver = *Resolver::New(lib, *client);
  Options first_use;
  first_use.accept_tofu = true;
  const Outcome stored = resolver.Resolve(platform::Context(), kAddress, first_use);
  ASSERT_TRUE(stored.ok()) << stored.error.message();

  // The next edition arrives while the disk is full.
  {
    std::lock_guard<std::mutex> lock(mu);
    auto next = publishing::SignPayload(key.private_key, publishing::kProtocol, kDomain, key.key_id, 2,
                                        {entry(v2, 2)});
    ASSERT_TRUE(next) << next.error().message();
    index = next->raw;
  }
  Outcome got;
  {
    FullObjectStore full;
    got = resolver.Update(platform::Context(), kAddress, {});
  }
  ASSERT_FALSE(got.ok()) << "answered " << got.result->object.hash << " with warning " << got.result->warning;
  EXPECT_EQ(CodeName(CodeOf(got.error)), "IO_ERROR") << got.error.message();
  EXPECT_THAT(got.error.message(), HasSubstr(dir.path() + "/objects/sha256/"));
  EXPECT_THAT(got.error.message(), HasSubstr("no space left on device"));
  // Nothing of the new edition was kept; the library still answers with v1.
  const Outcome local = resolver.Resolve(platform::Context(), kAddress, {});
  ASSERT_TRUE(local.ok()) << local.error.message();
  EXPECT_EQ(local.result->object.hash, platform::Sha256Hex(v1));
}

}  // namespace
}  // namespace zul::resolver
