// Remote resolution in-process: a scripted fetcher answers by URL, so first
// use, updates, key changes and fallbacks run without sockets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "identity/key_id.h"
#include "platform/digest.h"
#include "publishing/index.h"
#include "resolver/resolver.h"
#include "storage/cartridges.h"
#include "storage/temp_dir.h"
#include "transport/error.h"
#include "transport/fetcher.h"

// Cases name only the members they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace zul::resolver {
namespace {

using storage::testing::Edition;
using storage::testing::PackEdition;
using storage::testing::TempDir;

constexpr char kDomain[] = "news.test";
constexpr char kIndexURL[] = "https://news.test/.well-known/zul.json";
constexpr char kAddress[] = "zul://news.test/news";

std::string Hash(const std::string& bytes) { return platform::Sha256Hex(bytes); }

// Answers each URL with a body or a transport failure; anything else is a
// 404. Remembers what was asked.
class FakeFetcher : public transport::Fetcher {
 public:
  zul::Result<transport::Response> Get(const platform::Context&, std::string_view target, int64_t budget) override {
    asked.emplace_back(target);
    const auto failure = failures.find(std::string(target));
    if (failure != failures.end()) return Fail(failure->second);
    const auto body = bodies.find(std::string(target));
    if (body == bodies.end()) return Fail(HTTPError(404));
    if (static_cast<int64_t>(body->second.size()) > budget) {
      return Fail(transport::Failure(transport::ResponseTooLarge(), transport::kOpGet, "actual response too large"));
    }
    return transport::Response{body->second, {}, std::string(target)};
  }
  bool Offline() const override { return false; }

  static zul::Error HTTPError(int status) {
    return transport::Failure(transport::HTTPStatus(), transport::kOpGet, "HTTP status " + std::to_string(status),
                              status);
  }

  std::map<std::string, std::string> bodies;
  std::map<std::string, zul::Error> failures;
  std::vector<std::string> asked;
};

// A publisher's key and the site it serves from.
struct Site {
  identity::KeyPair key = *identity::GenerateKey();

  std::string Pack(const Edition& e) const { return PackEdition(e, key.private_key); }

  // Serves an index at sequence listing the cartridges, and the cartridges.
  void Serve(FakeFetcher& f, int64_t sequence, const std::vector<std::string>& cartridges,
             const std::string& domain = kDomain) const {
    std::vector<publishing::Entry> entries;
    for (const std::string& c : cartridges) {
      auto parsed = evaluation::Parse(c);
      const std::string h = Hash(c);
      entries.push_back({parsed->manifest.name, parsed->manifest.version, "sha256:" + h, "/zul/" + h + ".zul.png"});
      f.bodies["https://" + domain + "/zul/" + h + ".zul.png"] = c;
    }
    auto index = publishing::SignPayload(key.private_key, publishing::kProtocol, domain, key.key_id, sequence, entries);
    ASSERT_TRUE(index) << index.error().message();
    f.bodies["https://" + domain + "/.well-known/zul.json"] = index->raw;
  }
};

class RemoteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lib_ = storage::testing::MustOpen(dir_.path());
    ASSERT_TRUE(lib_);
    fetcher_ = std::make_shared<FakeFetcher>();
  }

  Resolver Make() { return *Resolver::New(lib_, fetcher_); }

  Outcome Resolve(const std::string& address, Options options = {}) {
    return Make().Resolve(platform::Context(), address, options);
  }
  Outcome Update(const std::string& address, Options options = {}) {
    return Make().Update(platform::Context(), address, options);
  }

  // Binds the domain to the site's key through an accepted first use.
  void Bind(const Site& site, int64_t sequence, const std::string& cartridge) {
    site.Serve(*fetcher_, sequence, {cartridge});
    Outcome first = Resolve(kAddress, {.accept_tofu = true});
    ASSERT_TRUE(first.ok()) << first.error.message();
  }

  // The domain's accepted binding; a failed query fails the test.
  std::optional<storage::Binding> Bound() const {
    auto bound = lib_->Binding(kDomain);
    EXPECT_TRUE(bound) << bound.error().message();
    return bound ? *bound : std::nullopt;
  }

  TempDir dir_;
  std::shared_ptr<storage::Library> lib_;
  std::shared_ptr<FakeFetcher> fetcher_;
};

// Whether a first association is accepted depends on the flag and on the
// key the user reviewed; a refusal binds nothing and carries what was
// presented, for the review.
TEST_F(RemoteTest, FirstUse) {
  const Site site;
  const Site other;
  struct Case {
    const char* name;
    Options options;
    bool accepted;
  };
  const Case cases[] = {
      {"no acceptance", {}, false},
      {"accepted", {.accept_tofu = true}, true},
      {"the reviewed key", {.tofu_key = site.key.key_id}, true},
      {"another key", {.tofu_key = other.key.key_id}, false},
      {"another key wins over the flag", {.accept_tofu = true, .tofu_key = other.key.key_id}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    lib_ = storage::testing::MustOpen(dir.path());
    const std::string v1 = site.Pack({.version = 1});
    site.Serve(*fetcher_, 3, {v1});
    Outcome got = Resolve(kAddress, c.options);
    if (c.accepted) {
      ASSERT_TRUE(got.ok()) << got.error.message();
      EXPECT_EQ(got.result->object.hash, Hash(v1));
      EXPECT_EQ(got.result->disposition, storage::kAcceptedHead);
      ASSERT_TRUE(Bound());
      EXPECT_EQ(Bound()->public_key, site.key.key_id);
      continue;
    }
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(Code(got.error), "TOFU_REQUIRED");
    const auto* refused = errors::As<FirstUseRequired>(got.error);
    ASSERT_NE(refused, nullptr) << got.error.message();
    EXPECT_EQ(refused->review().domain, kDomain);
    EXPECT_EQ(refused->review().public_key, site.key.key_id);
    EXPECT_EQ(refused->review().sequence, 3);
    ASSERT_TRUE(got.result && got.result->index);
    EXPECT_EQ(refused->review().payload_hash, got.result->index->payload_hash);
    EXPECT_EQ(got.result->location, kIndexURL);
    EXPECT_FALSE(Bound());
    EXPECT_TRUE(lib_->List()->empty()) << "nothing is downloaded before the association is accepted";
  }
}

// Once bound, the index decides updates: a newer edition becomes the head,
// a lagging one leaves it, and a rolled-back or conflicting index is
// refused without touching the binding.
TEST_F(RemoteTest, Updates) {
  const Site site;
  const std::string v1 = site.Pack({.version = 1});
  const std::string v2 = site.Pack({.version = 2, .previous = Hash(v1)});
  Bind(site, 1, v1);

  site.Serve(*fetcher_, 2, {v2});
  Outcome newer = Update(kAddress);
  ASSERT_TRUE(newer.ok()) << newer.error.message();
  EXPECT_EQ(newer.result->object.hash, Hash(v2));
  EXPECT_EQ(newer.result->head.version, 2);

  site.Serve(*fetcher_, 3, {v1});
  Outcome lagging = Update(kAddress);
  ASSERT_TRUE(lagging.ok()) << lagging.error.message();
  EXPECT_EQ(lagging.result->object.hash, Hash(v2));
  EXPECT_EQ(lagging.result->warning, "accepted index sequence 3 announces older edition 1; local head remains 2");

  site.Serve(*fetcher_, 2, {v2});
  Outcome rollback = Update(kAddress);
  EXPECT_EQ(Code(rollback.error), "INDEX_ROLLBACK");

  site.Serve(*fetcher_, 3, {v2});
  Outcome conflict = Update(kAddress);
  EXPECT_EQ(Code(conflict.error), "INDEX_CONFLICT");
  EXPECT_EQ(Bound()->sequence, 3);
}

// A domain that presents another key is refused unless the change is
// accepted; an accepted change says which binding moved. Through a key
// address the moved domain no longer speaks for the key, so its edition is
// stored and refused as another author's.
TEST_F(RemoteTest, KeyChanges) {
  const Site site;
  const Site successor;
  const std::string v1 = site.Pack({.version = 1});
  Bind(site, 1, v1);
  const std::string key_address = "zul://key/" + site.key.key_id.substr(8) + "/news";
  successor.Serve(*fetcher_, 1, {successor.Pack({.version = 1, .body = "successor"})});

  for (const std::string& address : {std::string(kAddress), key_address}) {
    SCOPED_TRACE(address);
    Outcome refused = Update(address);
    EXPECT_EQ(Code(refused.error), "DOMAIN_KEY_CHANGED");
    EXPECT_TRUE(refused.moved.empty());
    EXPECT_EQ(Bound()->public_key, site.key.key_id);
  }

  Outcome moved = Update(key_address, {.accept_key_change = true});
  EXPECT_EQ(Code(moved.error), "IDENTITY_MISMATCH");
  EXPECT_THAT(moved.moved, ::testing::ElementsAre(MovedBinding{kDomain, site.key.key_id, successor.key.key_id}));
  EXPECT_EQ(Bound()->public_key, successor.key.key_id);

  // Accepting the new key again moves nothing.
  Outcome again = Update(kAddress, {.accept_key_change = true});
  ASSERT_TRUE(again.ok()) << again.error.message();
  EXPECT_TRUE(again.moved.empty());
}

// Failures of the network that leave the library's copy valid serve it,
// with a warning that no update happened; refusals and absences do not.
TEST_F(RemoteTest, FallbackToTheLocalCopy) {
  const Site site;
  const std::string v1 = site.Pack({.version = 1});
  const std::string v2 = site.Pack({.version = 2, .previous = Hash(v1)});
  Bind(site, 1, v1);
  const std::string index_warning = "index consultation failed; serving the last validated local copy, not an update success";
  const std::string candidate_warning = "network failure; serving the last validated local copy, not an update success";
  const std::string v2_url = "https://news.test/zul/" + Hash(v2) + ".zul.png";
  using transport::Failure;
  struct Case {
    const char* name;
    std::string url;  // the URL that fails
    zul::Error failure;
    std::string warning;  // empty: the update fails with code
    std::string code;
  };
  const Case cases[] = {
      {"index unreachable", kIndexURL, Failure(transport::NetworkError(), "GET", "connection refused"), index_warning},
      {"index TLS failure", kIndexURL, Failure(transport::TLSError(), "GET", "unknown authority"), index_warning},
      {"index timeout", kIndexURL, Failure(transport::Timeout(), "GET", "deadline"), index_warning},
      {"index server error", kIndexURL, FakeFetcher::HTTPError(503), index_warning},
      {"index gone", kIndexURL, FakeFetcher::HTTPError(404), "", "NOT_FOUND"},
      {"index too large", kIndexURL, Failure(transport::ResponseTooLarge(), "GET", "too large"), "", "NETWORK_POLICY"},
      {"index canceled", kIndexURL, Failure(transport::Canceled(), "GET", "context canceled"), "", "CANCELED"},
      {"candidate unreachable", v2_url, Failure(transport::NetworkError(), "GET", "reset"), candidate_warning},
      {"candidate gone", v2_url, FakeFetcher::HTTPError(410), "", "NOT_FOUND"},
  };
  int sequence = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    site.Serve(*fetcher_, ++sequence, {v2});
    fetcher_->failures = {{c.url, c.failure}};
    Outcome got = Update(kAddress);
    if (c.warning.empty()) {
      EXPECT_EQ(Code(got.error), c.code);
      continue;
    }
    ASSERT_TRUE(got.ok()) << got.error.message();
    EXPECT_EQ(got.result->object.hash, Hash(v1));
    EXPECT_EQ(got.result->warning, c.warning);
    EXPECT_TRUE(got.result->from_cache);
  }
  EXPECT_FALSE(lib_->Get(Hash(v2))) << "no failed case stored the new edition";
}

// A hash address tries its known sources in order, skips an absent one and
// records the one that served it.
TEST_F(RemoteTest, HashSources) {
  const std::string bytes = PackEdition({.version = 1}, identity::GenerateKey()->private_key);
  const std::string h = Hash(bytes);
  ASSERT_TRUE(lib_->AddHashSource(h, "https://a.test/gone"));
  ASSERT_TRUE(lib_->AddHashSource(h, "https://b.test/here"));
  fetcher_->bodies["https://b.test/here"] = bytes;
  Outcome got = Resolve("zul://sha256/" + h);
  ASSERT_TRUE(got.ok()) << got.error.message();
  EXPECT_EQ(got.result->location, "https://b.test/here");
  EXPECT_THAT(fetcher_->asked, ::testing::ElementsAre("https://a.test/gone", "https://b.test/here"));

  fetcher_->asked.clear();
  EXPECT_TRUE(Resolve("zul://sha256/" + h).ok());
  EXPECT_TRUE(fetcher_->asked.empty()) << "a stored object is answered locally";
}

}  // namespace
}  // namespace zul::resolver
