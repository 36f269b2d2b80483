#include "discovery/discovery.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/digest.h"
#include "storage/cartridges.h"
#include "storage/errors.h"
#include "storage/state_files.h"
#include "storage/states.h"
#include "storage/temp_dir.h"

// Cases name only the members they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace zul::discovery {
namespace {

using storage::testing::Edition;
using storage::testing::MustOpen;
using storage::testing::Publisher;
using storage::testing::TempDir;
using storage::testing::Unsigned;

std::string Hash(const std::string& bytes) { return platform::Sha256Hex(bytes); }

std::string Import(storage::Library& lib, const std::string& bytes) {
  auto r = lib.Import(platform::Context(), bytes, {});
  EXPECT_TRUE(r) << r.error().message();
  return Hash(bytes);
}

// The manifest member that declares peers.
std::string Peers(const std::vector<std::string>& peers) {
  std::string out = R"(,"peers":[)";
  for (size_t i = 0; i < peers.size(); i++) out += (i ? ",\"" : "\"") + peers[i] + "\"";
  return out + "]";
}

// A library holding two signed editions of one publication (the second is
// its head), bound to site.test, and two unsigned objects, one of which has
// lost its file.
class DiscoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lib_ = MustOpen(dir_.path());
    ASSERT_TRUE(lib_);
    v1_ = Import(*lib_, pub_.Pack({.version = 1}));
    const std::string v2_bytes = pub_.Pack({.version = 2, .previous = v1_});
    v2_ = Import(*lib_, v2_bytes);
    plain_ = Import(*lib_, Unsigned({.name = "plain"}));
    lost_ = Import(*lib_, Unsigned({.name = "lost"}));
    std::filesystem::remove(lib_->objectPath(lost_));
    ASSERT_TRUE(
        lib_->AcceptBinding(true, false, {.domain = "site.test", .public_key = pub_.Key(), .sequence = 1}));
  }

  // Stores an unsigned origin declaring peers and lists them.
  Result<std::vector<Reference>> ListPeers(const std::vector<std::string>& peers) {
    origin_ = Import(*lib_, Unsigned({.name = "origin", .extra = Peers(peers)}));
    return List(*lib_, origin_);
  }

  std::string KeyText() const { return pub_.Key().substr(identity::kKeyIdPrefix.size()); }

  TempDir dir_;
  std::shared_ptr<storage::Library> lib_;
  Publisher pub_;
  std::string v1_, v2_, plain_, lost_, origin_;
};

TEST_F(DiscoveryTest, Availability) {
  const std::string absent(64, 'c');
  struct Case {
    std::string uri;
    bool valid;
    bool available;
    std::string local_hash;
  };
  const Case cases[] = {
      {"zul://sha256/" + plain_, true, true, plain_},
      // A hash address names its object even when the library lacks it.
      {"zul://sha256/" + absent, true, false, absent},
      // Catalogued, but its file is gone.
      {"zul://sha256/" + lost_, true, false, lost_},
      {"zul://key/" + KeyText() + "/news", true, true, v2_},
      {"zul://key/" + KeyText() + "/news?v=1", true, true, v1_},
      {"zul://key/" + KeyText() + "/news?v=7", true, false, ""},
      {"zul://key/" + KeyText() + "/other", true, false, ""},
      {"zul://site.test/news/index.md#top", true, true, v2_},
      {"zul://site.test/news?v=1", true, true, v1_},
      // No accepted binding: nothing to look up.
      {"zul://unbound.test/news", true, false, ""},
      {"zul://site.test", false, false, ""},
  };
  std::vector<std::string> peers;
  for (const Case& c : cases) peers.push_back(c.uri);
  auto got = ListPeers(peers);
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_EQ(got->size(), std::size(cases));
  for (size_t i = 0; i < got->size(); i++) {
    const Reference& r = (*got)[i];
    const Case& c = cases[i];
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(r.origin_hash, origin_);
    EXPECT_EQ(r.uri, c.uri);
    EXPECT_EQ(r.valid, c.valid);
    EXPECT_EQ(r.error, c.valid ? "" : "INVALID_URI");
    EXPECT_EQ(r.available, c.available);
    EXPECT_EQ(r.local_hash, c.local_hash);
  }
}

TEST_F(DiscoveryTest, NoPeersAndMissingOrigin) {
  auto none = List(*lib_, plain_);
  ASSERT_TRUE(none) << none.error().message();
  EXPECT_TRUE(none->empty());

  auto missing = List(*lib_, std::string(64, 'd'));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(errors::Is(missing.error(), storage::NotFound()));
}

// A damaged peer object is a library failure, not an absence: the listing
// stops with it.
TEST_F(DiscoveryTest, DamagedPeerObjectEndsTheListing) {
  const std::string path = lib_->objectPath(plain_);
  std::filesystem::permissions(path, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << "not a cartridge";
  auto got = ListPeers({"zul://sha256/" + plain_});
  ASSERT_FALSE(got);
  EXPECT_TRUE(errors::Is(got.error(), storage::ObjectIntegrity())) << got.error().message();
}

// Manifests refuse repeated peers, so repeats can only come from the
// catalogue itself: a valid address is listed once, invalid texts each time.
TEST_F(DiscoveryTest, RepeatedPeersInTheCatalogue) {
  ASSERT_TRUE(ListPeers({"zul://site.test/news"}));
  const std::string catalogue = dir_ / "indexes/library.json";
  storage::libraryState state;
  ASSERT_TRUE(storage::decodeStrictJSON(storage::testing::ReadText(catalogue), &state));
  state.objects[origin_].peers = {"zul://site.test/news", "zul://x", "zul://site.test/news", "zul://x"};
  ASSERT_TRUE(storage::writeAtomicJSON(catalogue, state));

  auto got = List(*lib_, origin_);
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_EQ(got->size(), 3u);
  EXPECT_TRUE((*got)[0].valid);
  EXPECT_EQ((*got)[1].error, "INVALID_URI");
  EXPECT_EQ((*got)[2].error, "INVALID_URI");
}

}  // namespace
}  // namespace zul::discovery
