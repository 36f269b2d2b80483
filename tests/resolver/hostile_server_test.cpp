// A hosting server that attacks the resolver: answers that redirect, stall,
// trickle, exceed the budgets or arrive compressed, a certificate for
// another name, and indexes that lie. Each is refused with its code, the
// library keeps exactly what it held (no object, no temporary, no binding
// from a refused index), and no refusal waits past the configured timeout.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "identity/key_id.h"
#include "identity/signed_document.h"
#include "platform/digest.h"
#include "platform/encoding.h"
#include "platform/json.h"
#include "publishing/index.h"
#include "resolver/resolver.h"
#include "storage/cartridges.h"
#include "storage/temp_dir.h"
#include "support/loopback_servers.h"
#include "transport/client.h"

// Cases name only the members they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace zul::resolver {
namespace {

using namespace std::chrono_literals;
using storage::testing::Edition;
using storage::testing::PackEdition;
using storage::testing::TempDir;
using testing::HTTPSServer;
using testing::Reply;
using testing::SeenRequest;
using testing::TestCA;
using ::testing::HasSubstr;

constexpr char kDomain[] = "news.test";
constexpr char kIndexPath[] = "/.well-known/zul.json";
constexpr char kAddress[] = "zul://news.test/news";
// The client's timeout for the cases that stall or trickle; the others get
// a patient client, so a slow machine cannot turn them into time-outs. The
// bound on every refusal allows for a loaded machine and stays below the
// server's own hold limit, so a refusal that only came when the server gave
// up would fail.
constexpr auto kTimeout = 2500ms;
constexpr auto kPatience = 30s;
constexpr auto kLongest = kTimeout + 6s;
static_assert(kLongest < testing::kServerHoldLimit);

std::string Hash(const std::string& bytes) { return platform::Sha256Hex(bytes); }

const TestCA& CA() {
  static const TestCA ca;
  return ca;
}

publishing::Entry EntryOf(const std::string& cartridge, int64_t version = 1) {
  const std::string h = Hash(cartridge);
  return {"news", version, "sha256:" + h, "/zul/" + h + ".zul.png"};
}

// An envelope signed over the payload's canonical form, whatever the
// payload holds: the way to indexes that a careful signer would refuse.
std::string SignAnyway(const identity::KeyPair& key, const publishing::Payload& payload) {
  const std::string canonical = *publishing::canonicalPayload(payload);
  const std::string sig = *identity::SignDocument(key.private_key, identity::kHostingIndexDomain, canonical);
  const platform::Json env = platform::Json::Object(
      {{"payload", publishing::PayloadJson(payload)}, {"signature", platform::Json::String(platform::HexEncode(sig))}});
  return platform::WriteJson(env, platform::JsonStyle::kCompact);
}

// What the server answers, by request path; anything else is a 404.
class Site {
 public:
  Site() : key_(*identity::GenerateKey()), v1_(PackEdition({.version = 1}, key_.private_key)) {}

  const identity::KeyPair& key() const { return key_; }
  const std::string& v1() const { return v1_; }
  std::string CartridgePath(const std::string& cartridge) const { return "/zul/" + Hash(cartridge) + ".zul.png"; }

  void Set(const std::string& path, Reply reply) {
    std::lock_guard<std::mutex> lock(mu_);
    replies_[path] = std::move(reply);
  }
  Reply Answer(const SeenRequest& r) {
    std::lock_guard<std::mutex> lock(mu_);
    const auto it = replies_.find(r.target);
    return it == replies_.end() ? Reply{.status = 404} : it->second;
  }

  std::string Index(int64_t sequence, const std::vector<publishing::Entry>& entries,
                    const identity::KeyPair* key = nullptr, const std::string& domain = kDomain) const {
    const identity::KeyPair& k = key ? *key : key_;
    return publishing::SignPayload(k.private_key, publishing::kProtocol, domain, k.key_id, sequence, entries)->raw;
  }
  std::string Index(int64_t sequence) const { return Index(sequence, {EntryOf(v1_)}); }

  // A sound index at sequence and the cartridge it lists.
  void ServeSound(int64_t sequence) {
    Set(kIndexPath, {.body = Index(sequence)});
    Set(CartridgePath(v1_), {.body = v1_});
  }

 private:
  identity::KeyPair key_;
  std::string v1_;
  std::mutex mu_;
  std::map<std::string, Reply> replies_;
};

// Every file of the data directory but its lock, with its bytes.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file() || e.path().filename() == ".lock") continue;
    files[std::filesystem::relative(e.path(), dir).string()] = storage::testing::ReadText(e.path().string());
  }
  return files;
}

// What the library holds when the lie is told, and what it may record.
enum Setup {
  kFresh,        // nothing; the refused index leaves no binding
  kIndexSound,   // nothing; the lie is in the cartridge, so the index's binding is recorded
  kBound,        // a sound index of sequence 5 was accepted and its cartridge stored
  kOtherName,    // nothing; the server's certificate names another domain
  kSilent,       // nothing; the domain's address accepts connections and never sends a byte
  kPlainHTTP,    // nothing; the domain's address answers plain HTTP
};

struct Case {
  const char* name;
  Setup setup;
  std::function<void(Site&)> lie;  // replaces sound answers with hostile ones
  std::string code;                // the resolver's code
  const char* kind;                  // the transport's kind when the transport refused, else null
};

Reply Chunked(std::string body) { return {.body = std::move(body), .chunked = true}; }

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      // Transport answers.
      {"index redirects", kFresh,
       [](Site& s) { s.Set(kIndexPath, {.status = 302, .headers = {{"Location", "https://evil.test/zul.json"}}}); },
       "NETWORK_POLICY", "REDIRECT_NOT_SUPPORTED"},
      {"cartridge redirects", kIndexSound,
       [](Site& s) {
         s.Set(s.CartridgePath(s.v1()), {.status = 301, .headers = {{"Location", "/elsewhere.zul.png"}}});
       },
       "NETWORK_POLICY", "REDIRECT_NOT_SUPPORTED"},
      {"index answers 503", kFresh, [](Site& s) { s.Set(kIndexPath, {.status = 503}); }, "NETWORK_ERROR",
       "HTTP_STATUS"},
      {"index gzip", kFresh,
       [](Site& s) { s.Set(kIndexPath, {.headers = {{"Content-Encoding", "gzip"}}, .body = s.Index(1)}); },
       "NETWORK_POLICY", "CONTENT_ENCODING_NOT_SUPPORTED"},
      {"cartridge gzip", kIndexSound,
       [](Site& s) {
         s.Set(s.CartridgePath(s.v1()), {.headers = {{"Content-Encoding", " GZip "}}, .body = s.v1()});
       },
       "NETWORK_POLICY", "CONTENT_ENCODING_NOT_SUPPORTED"},
      {"index over budget, declared", kFresh,
       [](Site& s) { s.Set(kIndexPath, {.body = s.Index(1), .content_length = kIndexBudget + 1}); },
       "NETWORK_POLICY", "RESPONSE_TOO_LARGE"},
      {"index over budget, chunked", kFresh,
       [](Site& s) { s.Set(kIndexPath, Chunked(s.Index(1) + std::string(kIndexBudget, ' '))); }, "NETWORK_POLICY",
       "RESPONSE_TOO_LARGE"},
      {"cartridge over budget, declared", kIndexSound,
       [](Site& s) { s.Set(s.CartridgePath(s.v1()), {.body = s.v1(), .content_length = kCartridgeBudget + 1}); },
       "NETWORK_POLICY", "RESPONSE_TOO_LARGE"},
      {"cartridge over budget, chunked", kIndexSound,
       [](Site& s) { s.Set(s.CartridgePath(s.v1()), Chunked(s.v1() + std::string(kCartridgeBudget, '\0'))); },
       "NETWORK_POLICY", "RESPONSE_TOO_LARGE"},
      {"index head without end", kFresh,
       [](Site& s) {
         Reply r{.body = s.Index(1)};
         for (int i = 0; i < 100000; i++) r.headers.emplace_back("X-" + std::to_string(i), "padding");
         s.Set(kIndexPath, r);
       },
       "NETWORK_ERROR", "NETWORK_ERROR"},
      {"index never answers", kFresh, [](Site& s) { s.Set(kIndexPath, {.body = s.Index(1), .hold = true}); }, "TIMEOUT",
       "TIMEOUT"},
      {"cartridge stalls mid-body", kIndexSound,
       [](Site& s) {
         s.Set(s.CartridgePath(s.v1()), {.body = s.v1().substr(0, 100), .content_length = s.v1().size(), .stall = true});
       },
       "TIMEOUT", "TIMEOUT"},
      {"index head trickles", kFresh, [](Site& s) { s.Set(kIndexPath, {.body = s.Index(1), .trickle = 1s}); }, "TIMEOUT",
       "TIMEOUT"},
      {"cartridge body trickles", kIndexSound,
       [](Site& s) { s.Set(s.CartridgePath(s.v1()), {.body = s.v1(), .trickle = 1s, .trickle_body = true}); },
       "TIMEOUT", "TIMEOUT"},
      {"certificate for another name", kOtherName, [](Site&) {}, "TLS_ERROR", "TLS_ERROR"},
      {"handshake never answered", kSilent, [](Site&) {}, "TIMEOUT", "TIMEOUT"},
      {"plain HTTP instead of TLS", kPlainHTTP, [](Site&) {}, "TLS_ERROR", "TLS_ERROR"},

      // Indexes that lie.
      {"index lists another hash", kIndexSound,
       [](Site& s) {
         const std::string other = PackEdition({.version = 1, .body = "other"}, s.key().private_key);
         s.Set(kIndexPath, {.body = s.Index(1, {EntryOf(other)})});
         s.Set(s.CartridgePath(other), {.body = s.v1()});
       },
       "OBJECT_HASH_MISMATCH", nullptr},
      {"cartridge signed by another key", kIndexSound,
       [](Site& s) {
         const std::string foreign = PackEdition({.version = 1}, identity::GenerateKey()->private_key);
         s.Set(kIndexPath, {.body = s.Index(1, {EntryOf(foreign)})});
         s.Set(s.CartridgePath(foreign), {.body = foreign});
       },
       "IDENTITY_MISMATCH", nullptr},
      {"cartridge unsigned", kIndexSound,
       [](Site& s) {
         const std::string plain = PackEdition({.version = 1}, std::nullopt);
         s.Set(kIndexPath, {.body = s.Index(1, {EntryOf(plain)})});
         s.Set(s.CartridgePath(plain), {.body = plain});
       },
       "IDENTITY_MISMATCH", nullptr},
      {"index signed by another key", kBound,
       [](Site& s) {
         const identity::KeyPair other = *identity::GenerateKey();
         s.Set(kIndexPath, {.body = s.Index(6, {EntryOf(s.v1())}, &other)});
       },
       "DOMAIN_KEY_CHANGED", nullptr},
      {"index sequence goes back", kBound, [](Site& s) { s.Set(kIndexPath, {.body = s.Index(4)}); }, "INDEX_ROLLBACK",
       nullptr},
      {"index signature does not match", kFresh,
       [](Site& s) {
         std::string raw = s.Index(1);
         raw.replace(raw.find("\"sequence\":1"), 12, "\"sequence\":2");
         s.Set(kIndexPath, {.body = raw});
       },
       "INVALID_INDEX", nullptr},
      {"index for another domain", kFresh,
       [](Site& s) { s.Set(kIndexPath, {.body = s.Index(1, {EntryOf(s.v1())}, nullptr, "other.test")}); },
       "INVALID_INDEX", nullptr},
      {"index of 257 entries", kFresh,
       [](Site& s) {
         publishing::Payload p{std::string(publishing::kProtocol), kDomain, s.key().key_id, 1, {}};
         for (int i = 0; i < 257; i++) {
           publishing::Entry e = EntryOf(s.v1());
           e.name = "n" + std::to_string(i);
           p.cartridges.push_back(e);
         }
         s.Set(kIndexPath, {.body = SignAnyway(s.key(), p)});
       },
       "INVALID_INDEX", nullptr},
      {"index nested 20000 deep", kFresh,
       [](Site& s) { s.Set(kIndexPath, {.body = std::string(20000, '[') + std::string(20000, ']')}); },
       "INVALID_INDEX", nullptr},
  };
  return cases;
}

TEST(HostileServer, EveryAnswerIsRefusedInTimeAndLeavesTheLibraryAsItWas) {
  std::printf("%-34s %-22s %8s\n", "case", "code", "ms");
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    Site site;
    site.ServeSound(c.setup == kBound ? 5 : 1);
    HTTPSServer server(CA().Issue({c.setup == kOtherName ? "elsewhere.test" : kDomain}),
                       [&site](const SeenRequest& r) { return site.Answer(r); });
    testing::SilentListener silent;
    testing::PlainHTTPListener plain;
    const uint16_t port = c.setup == kSilent ? silent.port() : c.setup == kPlainHTTP ? plain.port() : server.port();
    transport::Roots roots;
    roots.AddPEM(CA().cert_pem());
    const bool stalls = c.code == "TIMEOUT";
    auto client = transport::New(false, stalls ? kTimeout : kPatience, roots,
                                 {{std::string("https://") + kDomain, "127.0.0.1:" + std::to_string(port)}});
    ASSERT_TRUE(client) << client.error().message();
    TempDir dir;
    auto lib = storage::testing::MustOpen(dir.path());
    ASSERT_TRUE(lib);
    const Resolver resolver = *Resolver::New(lib, *client);
    Options first_use;
    first_use.accept_tofu = true;
    if (c.setup == kBound) {
      const Outcome sound = resolver.Resolve(platform::Context(), kAddress, first_use);
      ASSERT_TRUE(sound.ok()) << sound.error.message();
    }
    auto before = Snapshot(dir.path());

    c.lie(site);
    const auto start = std::chrono::steady_clock::now();
    const Outcome got = c.setup == kBound ? resolver.Update(platform::Context(), kAddress, {})
                                          : resolver.Resolve(platform::Context(), kAddress, first_use);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::printf("%-34s %-22s %8lld\n", c.name, std::string(CodeName(CodeOf(got.error))).c_str(), static_cast<long long>(took.count()));

    ASSERT_FALSE(got.ok());
    EXPECT_EQ(CodeName(CodeOf(got.error)), c.code) << got.error.message();
    // The resolver keeps the transport's refusal in its message.
    if (c.kind) {
      EXPECT_THAT(got.error.message(), HasSubstr(std::string("GET: ") + c.kind + ": "));
    }
    EXPECT_LT(took, kLongest);
    if (stalls) {
      EXPECT_GE(took, kTimeout - 100ms);  // the configured timeout ended it
    }

    auto after = Snapshot(dir.path());
    if (c.setup == kIndexSound) {
      const std::string bindings = "indexes/locations.json";
      EXPECT_NE(after[bindings], before[bindings]);
      after.erase(bindings);
      before.erase(bindings);
    }
    EXPECT_EQ(after, before);
  }
}

}  // namespace
}  // namespace zul::resolver
