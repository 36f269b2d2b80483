// Local resolution: every answer the library alone can give, with a client
// that is offline (so any attempt to reach the network would show as
// OFFLINE_MISS) or online where the answer must come without a request.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/digest.h"
#include "resolver/resolver.h"
#include "storage/cartridges.h"
#include "storage/temp_dir.h"
#include "transport/client.h"

// Cases name only the members they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace zul::resolver {
namespace {

using storage::testing::Edition;
using storage::testing::Publisher;
using storage::testing::TempDir;
using storage::testing::Unsigned;

std::string Hash(const std::string& bytes) { return platform::Sha256Hex(bytes); }

// The key identifier without its "ed25519:" prefix, as key addresses hold it.
std::string Bare(const std::string& key) { return key.substr(8); }

class LocalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lib_ = storage::testing::MustOpen(dir_.path());
    ASSERT_TRUE(lib_);
  }

  Resolver Make(bool offline) {
    auto client = transport::New(offline, std::chrono::milliseconds(0), std::nullopt, {});
    EXPECT_TRUE(client) << client.error().message();
    return *Resolver::New(lib_, *client);
  }

  std::string Import(const std::string& bytes) {
    auto r = lib_->Import(platform::Context(), bytes, {});
    EXPECT_TRUE(r) << r.error().message();
    return Hash(bytes);
  }

  TempDir dir_;
  std::shared_ptr<storage::Library> lib_;
};

TEST_F(LocalTest, NewNeedsBothHandles) {
  auto r = Resolver::New(nullptr, nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "library and transport are required");
}

// A hash address is answered from the library, online or offline, and an
// update of it needs no request.
TEST_F(LocalTest, HashAddress) {
  const std::string h = Import(Unsigned());
  const std::string address = "zul://sha256/" + h;
  for (bool offline : {false, true}) {
    const Resolver resolver = Make(offline);
    Outcome got = resolver.Resolve(platform::Context(), address, {});
    ASSERT_TRUE(got.ok()) << got.error.message();
    EXPECT_EQ(got.result->object.hash, h);
    EXPECT_EQ(got.result->location, "local:sha256/" + h);
    EXPECT_TRUE(got.result->from_cache);
    EXPECT_EQ(got.result->offline, offline);
    EXPECT_EQ(got.result->warning, "");

    Outcome updated = resolver.Update(platform::Context(), address, {});
    ASSERT_TRUE(updated.ok()) << updated.error.message();
    EXPECT_EQ(updated.result->warning, "immutable object is already present locally; no network request is needed");
    EXPECT_FALSE(updated.result->offline);
  }
}

// Failures of local resolution, each with its code and message.
TEST_F(LocalTest, Failures) {
  Publisher pub;
  const std::string h = Import(Unsigned());
  const std::string v1 = pub.Pack({.version = 1});
  Import(v1);
  Import(pub.Pack({.version = 1, .body = "other"}));  // same edition, another manifest
  const std::string key = Bare(pub.Key());
  struct Case {
    std::string address;
    std::string message;
  } cases[] = {
      {"zul://sha256/" + h + "/missing.md", "FILE_NOT_FOUND: missing.md is outside the selected object inventory"},
      {"zul://key/" + key + "/news?v=1",
       "VERSION_CONFLICT: exact edition has divergent signed manifests; select a hash explicitly"},
      {"zul://key/" + key + "/news?v=2", "OFFLINE_MISS: no validated local object is available"},
      {"zul://key/" + key + "/other", "OFFLINE_MISS: no validated local object is available"},
      {"zul://unbound.test/news", "OFFLINE_MISS: no validated local object is available"},
      {"http://x", "INVALID_URI: INVALID_URI: absolute zul:// URI of at most 512 ASCII bytes required"},
  };
  const Resolver resolver = Make(true);
  for (const Case& c : cases) {
    Outcome got = resolver.Resolve(platform::Context(), c.address, {});
    ASSERT_FALSE(got.ok()) << c.address;
    EXPECT_EQ(got.error.message(), c.message) << c.address;
    EXPECT_NE(errors::As<Error>(got.error), nullptr);
  }
}

// Key and domain addresses: the head, an explicit edition, an equivalent
// edition when the head's file is gone, and the offline update.
TEST_F(LocalTest, PublicationAddresses) {
  Publisher pub;
  const std::string v1 = pub.Pack({.version = 1});
  const std::string v1_repacked = pub.Pack({.version = 1, .method = evaluation::kStore});
  const std::string v2 = pub.Pack({.version = 2, .previous = Hash(v1)});
  Import(v1);
  Import(v1_repacked);
  Import(v2);
  storage::Binding binding{.domain = "site.test", .public_key = pub.Key(), .sequence = 1, .payload_hash = "00"};
  ASSERT_TRUE(lib_->AcceptBinding(true, false, binding));
  const std::string key = "zul://key/" + Bare(pub.Key()) + "/news";
  const Resolver resolver = Make(true);

  struct Case {
    std::string address;
    std::string hash;
    int64_t head_version;
  } cases[] = {
      {key, Hash(v2), 2},
      {"zul://site.test/news", Hash(v2), 2},
      {"zul://site.test/news/index.md", Hash(v2), 2},
      // Two stored files of one edition with one canonical manifest: the
      // smaller hash answers when the head is another edition.
      {key + "?v=1", std::min(Hash(v1), Hash(v1_repacked)), 2},
      {key + "?v=2", Hash(v2), 2},
  };
  for (const Case& c : cases) {
    Outcome got = resolver.Resolve(platform::Context(), c.address, {});
    ASSERT_TRUE(got.ok()) << c.address << ": " << got.error.message();
    EXPECT_EQ(got.result->object.hash, c.hash) << c.address;
    EXPECT_EQ(got.result->head.version, c.head_version) << c.address;
    EXPECT_TRUE(got.result->offline) << c.address;

    Outcome updated = resolver.Update(platform::Context(), c.address, {});
    ASSERT_TRUE(updated.ok()) << c.address;
    EXPECT_EQ(updated.result->warning, "offline mode; no update was attempted");
    EXPECT_TRUE(updated.result->offline);
  }
}

// The head's own file is gone but an equivalent edition is stored: that
// one answers, with the head.
TEST_F(LocalTest, EquivalentEditionStandsInForAMissingHead) {
  Publisher pub;
  const std::string v1 = pub.Pack({.version = 1});
  const std::string v1_repacked = pub.Pack({.version = 1, .method = evaluation::kStore});
  Import(v1);
  Import(v1_repacked);
  ASSERT_TRUE(lib_->Remove(Hash(v1)));
  Outcome got = Make(true).Resolve(platform::Context(), "zul://key/" + Bare(pub.Key()) + "/news", {});
  ASSERT_TRUE(got.ok()) << got.error.message();
  EXPECT_EQ(got.result->object.hash, Hash(v1_repacked));
  EXPECT_EQ(got.result->head.hash, Hash(v1));
}

// A head whose object lacks the requested file gives no local answer.
TEST_F(LocalTest, HeadWithoutTheFileGoesToTheNetwork) {
  Publisher pub;
  Import(pub.Pack({.version = 1}));
  Outcome got = Make(true).Resolve(platform::Context(), "zul://key/" + Bare(pub.Key()) + "/news/other.md", {});
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(Code(got.error), "OFFLINE_MISS");
}

}  // namespace
}  // namespace zul::resolver
