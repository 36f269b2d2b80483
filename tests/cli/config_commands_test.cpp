// config and trust as a user meets them, each on its own temporary data
// directory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "identity/key_id.h"
#include "support/test_pki.h"
#include "cli/library_commands.h"


// Cases name only the members they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace zul::testing {
namespace {

TEST_F(LibraryCommandsTest, Config) {
  const std::string h(64, 'a');
  const std::string loc = "sha256:" + h;
  const std::string saved = "configuration saved\n";
  RunCases({
      {{"config"},
       0,
       "data directory: " + Data() +
           "\noffline: false\nrequest timeout: 30000 ms\nmaximum redirects: 0\nstorage limit: 1073741824 "
           "bytes\n"
           "local origins: 0\n",
       ""},
      {{"config", "get", "offline"}, 0, "false\n", ""},
      {{"config", "get", "data_directory"}, 0, Data() + "\n", ""},
      {{"config", "get", "known_locations"}, 0, "map[]\n", ""},
      {{"config", "get", "network_policy"}, 0, "{map[] }\n", ""},
      {{"config", "set", "offline", "T"}, 0, saved, ""},
      {{"config", "set", "request_timeout_ms", "+5000"}, 0, saved, ""},
      {{"config", "set", "storage_limit", "0"}, 0, saved, ""},
      {{"config", "add-location", loc, "https://a.test/x"}, 0, saved, ""},
      {{"config", "add-location", loc, "https://a.test/x"}, 0, saved, ""},
      {{"config", "add-local-origin", "https://b.test", "127.0.0.1:8443"}, 0, saved, ""},
      {{"config", "add-local-origin", "https://b.test", "127.0.0.1:9443"}, 0, saved, ""},
      {{"config", "get", "offline"}, 0, "true\n", ""},
      {{"config", "get", "request_timeout_ms"}, 0, "5000\n", ""},
      {{"config", "get", "storage_limit"}, 0, "0\n", ""},
      {{"config", "get", "known_locations"}, 0, "map[" + loc + ":[https://a.test/x https://a.test/x]]\n", ""},
  });
  // set-ca makes the path absolute against the working directory.
  Spit(tmp_ / "roots.pem", TestCA().cert_pem());
  const ZulRun set_ca = RunZul({"--data-dir", Data(), "config", "set-ca", "roots.pem"}, tmp_.path());
  EXPECT_EQ(set_ca.status, 0) << set_ca.err;
  EXPECT_EQ(set_ca.out, saved);
  RunCases({{{"config", "get", "network_policy"},
             0,
             "{map[https://b.test:127.0.0.1:9443] " + (tmp_ / "roots.pem") + "}\n",
             ""}});
  RunCases({{{"config", "get", "offline"}, 0, "{\n  \"offline\": true\n}\n", ""},
            {{"config", "get", "known_locations"},
             0,
             "{\n  \"known_locations\": {\n    \"" + loc +
                 "\": [\n      \"https://a.test/x\",\n"
                 "      \"https://a.test/x\"\n    ]\n  }\n}\n",
             ""}},
           true);

  // Failures leave config.json as it was.
  const std::string before = Slurp(Data() + "/config.json");
  std::vector<Case> failures = {
      {{"config", "show", "x"}, 2, "", "zul: config show takes no arguments\n"},
      {{"config", "get"}, 2, "", "zul: config get requires one key\n"},
      {{"config", "set", "offline"}, 2, "", "zul: config set requires KEY VALUE\n"},
      {{"config", "set-ca"}, 2, "", "zul: config set-ca requires a PEM file\n"},
      {{"config", "add-location", loc},
       2,
       "",
       "zul: config add-location requires sha256:HASH and an exact HTTPS URL\n"},
      {{"config", "add-local-origin", "x"},
       2,
       "",
       "zul: config add-local-origin requires an exact HTTPS origin and IP:port\n"},
      {{"config", "frob"}, 2, "", "zul: unknown config action \"frob\"\n"},
      {{"config", "get", "theme"}, 1, "", "zul: unknown configuration key \"theme\"\n"},
      {{"config", "set", "theme", "dark"},
       1,
       "",
       "zul: configuration key \"theme\" is not editable with config set\n"},
      {{"config", "set", "data_directory", "/x"},
       1,
       "",
       "zul: configuration key \"data_directory\" is not editable with config set\n"},
      {{"config", "set", "maximum_redirects", "1"}, 1, "", "zul: zul/1 does not support HTTP redirects\n"},
      {{"config", "set", "offline", "yes"},
       1,
       "",
       "zul: strconv.ParseBool: parsing \"yes\": invalid syntax\n"},
      {{"config", "set", "request_timeout_ms", "5s"},
       1,
       "",
       "zul: strconv.Atoi: parsing \"5s\": invalid syntax\n"},
      {{"config", "set", "storage_limit", "9223372036854775808"},
       1,
       "",
       "zul: strconv.ParseInt: parsing \"9223372036854775808\": value out of range\n"},
      {{"config", "add-location", h, "https://a.test/y"},
       1,
       "",
       "zul: invalid known-location hash \"" + h + "\"\n"},
  };
  for (int i = 2; i <= 7; i++)
    failures.push_back(
        {{"config", "add-location", loc, "https://a.test/" + std::to_string(i)}, 0, saved, ""});
  failures.push_back({{"config", "add-location", loc, "https://a.test/9"},
                      1,
                      "",
                      "zul: too many known locations for " + loc + "\n"});
  RunCases(failures);
  const std::string after = Slurp(Data() + "/config.json");
  EXPECT_EQ(Zul({"config", "get", "storage_limit"}).out, "0\n");
  EXPECT_THAT(after, HasSubstr("https://a.test/7"));
  EXPECT_THAT(after, ::testing::Not(HasSubstr("https://a.test/9")));
  EXPECT_THAT(before, ::testing::Not(HasSubstr("https://a.test/2")));
}

// A CA file or local origin that every later fetch would refuse is refused
// when it is saved, and doctor finds one that went bad afterwards.
TEST_F(LibraryCommandsTest, ConfigurationThatWouldFailAtTheFirstFetch) {
  const std::string ca = tmp_ / "ca.pem";
  Spit(ca, TestCA().cert_pem());
  Spit(tmp_ / "key.pem", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
  std::filesystem::create_directories(tmp_ / "dir.pem");
  ASSERT_EQ(Zul({"config", "add-local-origin", "https://a.test", "127.0.0.1:8443"}).status, 0);
  const std::string before = Slurp(Data() + "/config.json");
  RunCases({
      {{"config", "set-ca", tmp_ / "missing.pem"},
       1,
       "",
       "zul: read configured TLS CA: open " + (tmp_ / "missing.pem") + ": no such file or directory\n"},
      {{"config", "set-ca", tmp_ / "key.pem"}, 1, "", "zul: configured TLS CA contains no certificates\n"},
      {{"config", "set-ca", tmp_ / "dir.pem"},
       1,
       "",
       "zul: read configured TLS CA: open " + (tmp_ / "dir.pem") + ": not a regular file\n"},
      {{"config", "add-local-origin", "https://b.test", "localhost:8443"},
       1,
       "",
       "zul: local origin \"https://b.test\" requires a literal IP dial address\n"},
      {{"config", "add-local-origin", "https://b.test/x", "127.0.0.1:8443"},
       1,
       "",
       "zul: invalid exact local origin \"https://b.test/x\"\n"},
  });
  EXPECT_EQ(Slurp(Data() + "/config.json"), before) << "nothing refused is saved";

  RunCases({{{"config", "set-ca", ca}, 0, "configuration saved\n", ""}, {{"doctor"},
             0,
             "objects: 0 (0 bytes)\nknown identities: 0 (0 trusted)\nintegrity issues: 0\nnetwork consulted: false\n",
             ""}});

  // The CA file goes away and config.json is edited by hand.
  std::filesystem::remove(ca);
  std::string config = Slurp(Data() + "/config.json");
  const std::string origin = "\"https://a.test\": \"127.0.0.1:8443\"";
  ASSERT_NE(config.find(origin), std::string::npos) << config;
  config.replace(config.find(origin), origin.size(), "\"https://a.test\": \"a.test:8443\"");
  Spit(Data() + "/config.json", config);
  const ZulRun r = Zul({"doctor"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "objects: 0 (0 bytes)\nknown identities: 0 (0 trusted)\nintegrity issues: 2\n"
                   "network consulted: false\n"
                   "INVALID_TLS_CA " + ca + " read configured TLS CA: open " + ca + ": no such file or directory\n"
                   "INVALID_LOCAL_ORIGIN " + Data() + "/config.json local origin \"https://a.test\" requires a "
                   "literal IP dial address\n");
  EXPECT_EQ(r.err, "zul: local integrity check failed\n");
  const ZulRun json = Zul({"doctor"}, true);
  EXPECT_EQ(json.status, 1);
  EXPECT_THAT(json.out, HasSubstr("\"issues\": [\n    {\n      \"path\": \"" + ca +
                                  "\",\n      \"code\": \"INVALID_TLS_CA\",\n"));
  EXPECT_THAT(json.out, HasSubstr("\"ok\": false"));
}

TEST_F(LibraryCommandsTest, Trust) {
  const std::string key = identity::GenerateKey()->key_id;
  RunCases({
      {{"trust"}, 0, "", ""},
      {{"trust", "remove", key}, 0, key + " trusted=false\n", ""},
      {{"trust", "add", key}, 0, key + " trusted=true\n", ""},
      {{"trust", "add"}, 2, "", "zul: trust add requires a full public key\n"},
      {{"trust", "remove", key, key}, 2, "", "zul: trust remove requires a full public key\n"},
      {{"trust", "add", "ed25519:ABC"},
       1,
       "",
       "zul: identity: INVALID_PUBLIC_KEY: identifier must contain ed25519: and 52 Base32 characters\n"},
      {{"trust", "frob"}, 2, "", "zul: trust action must be list, add, remove, or domain\n"},
      // The domain action resolves; offline, an unknown domain is a miss.
      {{"--offline", "trust", "domain", "site.test", "news"},
       4,
       "",
       "zul: OFFLINE_MISS: no validated local object is available\n"},
  });
  RunCases({{{"trust", "add", key}, 0, key + " trusted=true\n", ""}}, true);

  const std::string time = "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z";
  ZulRun r = Zul({"trust", "list", "ignored"});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, MatchesRegex(key + " trusted=true first_seen=" + time + " last_seen=" + time + "\n"));
  r = Zul({"trust"}, true);
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, HasSubstr("{\n  \"identities\": [\n    {\n      \"public_key\": \"" + key +
                               "\",\n      \"trusted\": true,\n      \"first_seen\": \""));
}

}  // namespace
}  // namespace zul::testing
