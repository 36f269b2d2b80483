// The setting of the network commands' end-to-end tests: a data directory
// whose configuration sends alpha.test and beta.test to a local nginx and
// trusts its test CA, and publishers that sign cartridges and hosting
// directories with `zul publish`.
#ifndef ZUL_TESTS_CLI_NETWORK_FIXTURE_H_
#define ZUL_TESTS_CLI_NETWORK_FIXTURE_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/hosting_server.h"
#include "cli/zul_runner.h"
#include "cli/test_files.h"
#include "identity/key_file.h"
#include "identity/key_id.h"
#include "platform/digest.h"
#include "storage/cartridges.h"

namespace zul::testing {

using storage::testing::Edition;

// A publisher with a key file for `zul publish`.
class Author {
 public:
  explicit Author(const std::string& key_file) : key_(*identity::GenerateKey()), key_file_(key_file) {
    EXPECT_TRUE(identity::WriteKey(key_file_, key_.private_key));
  }
  const std::string& Key() const { return key_.key_id; }
  std::string Bare() const { return key_.key_id.substr(8); }
  const std::string& KeyFile() const { return key_file_; }
  std::string Pack(const Edition& e) const { return storage::testing::PackEdition(e, key_.private_key); }

 private:
  identity::KeyPair key_;
  std::string key_file_;
};

class NetworkTest : public ::testing::Test {
 protected:
  static inline const std::vector<std::string> kDomains = {"alpha.test", "beta.test"};

  void SetUp() override {
    std::string why;
    server_ = HostingServer::Start(tmp_ / "server", kDomains, RateLimit(), &why);
    if (!server_) GTEST_SKIP() << why;
    for (const std::string& d : kDomains) {
      ASSERT_EQ(Zul({"config", "add-local-origin", "https://" + d, server_->Address()}).status, 0);
    }
    ASSERT_EQ(Zul({"config", "set-ca", server_->CAFile()}).status, 0);
  }

  virtual int64_t RateLimit() const { return 0; }

  std::string Data() const { return tmp_ / "data"; }

  // zul --data-dir DATA args...
  ZulRun Zul(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--data-dir", Data()});
    return RunZul(args);
  }

  // Signs a hosting directory for domain listing the cartridges into out
  // (the domain's web root when empty); sequence 0 increments.
  void Publish(const std::string& domain, const Author& author, const std::vector<std::string>& cartridges,
               int64_t sequence = 0, std::string out = "") const {
    if (out.empty()) out = server_->Root(domain);
    std::vector<std::string> args = {"publish", "--domain", domain, "--key", author.KeyFile(), "--out", out};
    if (sequence != 0) args.insert(args.end(), {"--sequence", std::to_string(sequence)});
    for (const std::string& c : cartridges) {
      const std::string path = tmp_ / ("c-" + Hash(c) + ".zul.png");
      Spit(path, c);
      args.push_back(path);
    }
    const ZulRun r = RunZul(args);
    ASSERT_EQ(r.status, 0) << r.err;
  }

  // Publishes into a fresh directory of its own, then copies it over the
  // domain's web root: the domain serves an index it could not have grown
  // from its current one (another key, a lower sequence).
  void Serve(const std::string& domain, const Author& author, const std::vector<std::string>& cartridges,
             int64_t sequence = 0) const {
    const std::string stage = tmp_ / ("stage-" + std::to_string(stage_count_++));
    Publish(domain, author, cartridges, sequence, stage);
    std::filesystem::copy(stage, server_->Root(domain),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  }

  std::string IndexFile(const std::string& domain) const { return server_->Root(domain) + "/.well-known/zul.json"; }
  std::string ObjectFile(const std::string& domain, const std::string& hash) const {
    return server_->Root(domain) + "/zul/" + hash + ".zul.png";
  }
  std::string Stored(const std::string& hash) const {
    return Data() + "/objects/sha256/" + hash.substr(0, 2) + "/" + hash + ".zul.png";
  }
  bool IsStored(const std::string& hash) const { return std::filesystem::exists(Stored(hash)); }

  // The temporary files of the data directory: what an interrupted or
  // refused download must never leave.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(Data(), ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->path().filename().string().starts_with(".zul-")) found.push_back(it->path().string());
    }
    return found;
  }

  TempDir tmp_;
  mutable int stage_count_ = 0;
  std::unique_ptr<HostingServer> server_;
};

}  // namespace zul::testing

#endif  // ZUL_TESTS_CLI_NETWORK_FIXTURE_H_
