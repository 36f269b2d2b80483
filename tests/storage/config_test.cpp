/*
 * Tests config.json handling and the URL, host:port and hash checks that config validation relies
 * on. When the file is missing, loadConfig writes the defaults. Otherwise it decodes strictly,
 * requires data_directory to equal the given directory, and then runs validateConfig, so decoding
 * errors come before validation errors. Each validation case starts from defaultConfig and changes
 * one or two fields. Where several fields are wrong, the expected message shows which check runs
 * first.
 */
#include <gtest/gtest.h>

#include <functional>

#include "storage/config.h"
#include "storage/state_files.h"
#include "storage/validate.h"
#include "temp_dir.h"

namespace zul::storage {
namespace {

using testing::ReadText;
using testing::TempDir;
using testing::WriteText;

// A valid bare object hash: exactly 64 lowercase hex digits.
const std::string kHash = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

TEST(ConfigTest, MissingFileWritesTheDefaults) {
  TempDir dir;
  auto c = loadConfig(dir.path());
  ASSERT_TRUE(c) << c.error().message();
  // Exact bytes of the defaults: two-space indentation, a trailing newline, a storage limit of
  // 1073741824 (2^30 bytes), an empty network policy, and no known_locations member.
  EXPECT_EQ(ReadText(dir / "config.json"),
            "{\n"
            "  \"data_directory\": \"" + dir.path() + "\",\n"
            "  \"offline\": false,\n"
            "  \"request_timeout_ms\": 30000,\n"
            "  \"maximum_redirects\": 0,\n"
            "  \"storage_limit\": 1073741824,\n"
            "  \"network_policy\": {},\n"
            "  \"theme\": \"light\",\n"
            "  \"library_layout\": \"list\",\n"
            "  \"library_sort\": \"name\",\n"
            "  \"persist_history\": true,\n"
            "  \"external_links\": \"confirm\"\n"
            "}\n");
  // Timeout turns request_timeout_ms into a duration.
  EXPECT_EQ(c->Timeout(), std::chrono::milliseconds(30000));
}

TEST(ConfigTest, Loading) {
  struct Case {
    const char* name;
    std::string members;  // after "data_directory"
    std::string error;    // empty for success
    std::function<void(const Config&)> check;
  };
  const std::string timeout = R"(,"request_timeout_ms":1000)";
  // Each case writes data_directory followed by its members. An absent request_timeout_ms reads as
  // zero and fails validation. A null persist_history reads as false rather than taking the
  // default true. A theme of "blue" decodes but fails validation.
  const Case cases[] = {
      {"minimal file takes text defaults and keeps history", timeout, "",
       [](const Config& c) {
         EXPECT_EQ(c.theme, "light");
         EXPECT_EQ(c.library_layout, "list");
         EXPECT_EQ(c.library_sort, "name");
         EXPECT_EQ(c.external_links, "confirm");
         EXPECT_TRUE(c.persist_history);
         // An absent storage_limit reads as zero, while a missing file gets the 2^30 default.
         EXPECT_EQ(c.storage_limit, 0);  // no limit
       }},
      {"empty texts take their defaults",
       timeout + R"(,"theme":"","library_layout":"","library_sort":"","external_links":"")", "",
       [](const Config& c) {
         EXPECT_EQ(c.theme, "light");
         EXPECT_EQ(c.library_layout, "list");
         EXPECT_EQ(c.library_sort, "name");
         EXPECT_EQ(c.external_links, "confirm");
       }},
      {"persist_history false is kept", timeout + R"(,"persist_history":false)", "",
       [](const Config& c) { EXPECT_FALSE(c.persist_history); }},
      {"persist_history null counts as named", timeout + R"(,"persist_history":null)", "",
       [](const Config& c) { EXPECT_FALSE(c.persist_history); }},
      {"no request timeout", "", "invalid data directory or request timeout", nullptr},
      {"unknown member", timeout + R"(,"colour":"red")", R"(invalid config.json: json: unknown field "colour")",
       nullptr},
      {"network policy and locations",
       timeout + R"(,"network_policy":{"local_origins":{"https://site.test":"127.0.0.1:8443"},"tls_ca_file":"/ca.pem"})"
                 R"(,"known_locations":{"sha256:)" + kHash + R"(":["https://a.test/x.zul.png"]})",
       "",
       [](const Config& c) {
         EXPECT_EQ(c.network_policy.local_origins.at("https://site.test"), "127.0.0.1:8443");
         EXPECT_EQ(c.network_policy.tls_ca_file, "/ca.pem");
         EXPECT_EQ(c.known_locations.at("sha256:" + kHash).size(), 1u);
       }},
      {"validation runs after loading", timeout + R"(,"theme":"blue")", "invalid browser theme", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The directory path is written unescaped, which assumes the temporary path holds no
    // characters JSON would need escaped.
    WriteText(dir / "config.json", "{\"data_directory\":\"" + dir.path() + "\"" + c.members + "}");
    auto got = loadConfig(dir.path());
    if (c.error.empty()) {
      ASSERT_TRUE(got) << got.error().message();
      c.check(*got);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message(), c.error);
    }
  }
}

TEST(ConfigTest, LoadingFailures) {
  TempDir dir;
  const std::string good = "{\"data_directory\":\"" + dir.path() + "\",\"request_timeout_ms\":1000}";
  struct Case {
    std::string text;
    std::string error;
  };
  // Trailing content, an unexpected character, a different directory, and the same directory with
  // a trailing slash are all refused, so data_directory is compared as text. A type mismatch is
  // reported with its field path.
  const Case cases[] = {
      {good + good, "invalid config.json: content after JSON document"},
      {good + "]", "invalid config.json: invalid character ']' looking for beginning of value"},
      {R"({"data_directory":"/elsewhere","request_timeout_ms":1000})",
       "config data_directory does not match selected library"},
      {"{\"data_directory\":\"" + dir.path() + "/\",\"request_timeout_ms\":1000}",
       "config data_directory does not match selected library"},
      {R"({"request_timeout_ms":"soon"})",
       "invalid config.json: json: cannot unmarshal string into field Config.request_timeout_ms of type int64"},
      {R"({"network_policy":{"local_origins":[]}})",
       "invalid config.json: json: cannot unmarshal array into field NetworkPolicy.network_policy.local_origins "
       "of type map[string]string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WriteText(dir / "config.json", c.text);
    auto got = loadConfig(dir.path());
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), c.error);
  }
}

TEST(ConfigTest, Validation) {
  struct Case {
    const char* name;
    std::function<void(Config&)> change;
    std::string error;  // empty when valid
  };
  const std::string key = "sha256:" + kHash;
  // The timeout must be positive and at most 300000, since 0 and 300001 are refused. Any redirect
  // count above zero is refused. Theme names are case-sensitive. A known-location key must be
  // "sha256:" plus a lowercase hash, and the message quotes the key with escapes. A key takes at
  // most eight locations, each a valid HTTPS URL, and the first bad one is named.
  const Case cases[] = {
      {"defaults", [](Config&) {}, ""},
      {"empty data directory", [](Config& c) { c.data_directory.clear(); },
       "invalid data directory or request timeout"},
      {"timeout 0", [](Config& c) { c.request_timeout_ms = 0; }, "invalid data directory or request timeout"},
      {"timeout 300000", [](Config& c) { c.request_timeout_ms = 300000; }, ""},
      {"timeout 300001", [](Config& c) { c.request_timeout_ms = 300001; },
       "invalid data directory or request timeout"},
      {"redirects", [](Config& c) { c.maximum_redirects = 1; }, "zul/1 does not support HTTP redirects"},
      {"no storage limit", [](Config& c) { c.storage_limit = 0; }, ""},
      {"negative storage limit", [](Config& c) { c.storage_limit = -1; }, "storage limit cannot be negative"},
      {"dark theme", [](Config& c) { c.theme = "dark"; }, ""},
      {"theme case", [](Config& c) { c.theme = "Dark"; }, "invalid browser theme"},
      {"layout", [](Config& c) { c.library_layout = "grid"; }, "invalid library layout"},
      {"sort last-access", [](Config& c) { c.library_sort = "last-access"; }, ""},
      {"sort", [](Config& c) { c.library_sort = "date"; }, "invalid library sort"},
      {"external links", [](Config& c) { c.external_links = "ask"; }, "invalid external-link policy"},
      {"first failure wins", [](Config& c) { c.theme = "x", c.library_sort = "y"; }, "invalid browser theme"},
      {"bare hash key", [&](Config& c) { c.known_locations[kHash] = {}; },
       "invalid known-location hash \"" + kHash + "\""},
      {"upper-case key", [&](Config& c) { c.known_locations["sha256:" + std::string(64, 'A')] = {}; },
       "invalid known-location hash \"sha256:" + std::string(64, 'A') + "\""},
      {"key quoted with escapes", [](Config& c) { c.known_locations["a\n"] = {}; },
       "invalid known-location hash \"a\\n\""},
      {"eight locations", [&](Config& c) { c.known_locations[key].assign(8, "https://a.test/"); }, ""},
      {"nine locations", [&](Config& c) { c.known_locations[key].assign(9, "https://a.test/"); },
       "too many known locations for " + key},
      {"http location", [&](Config& c) { c.known_locations[key] = {"https://a.test/", "http://a.test/"}; },
       "invalid HTTPS location \"http://a.test/\""},
      {"location with user", [&](Config& c) { c.known_locations[key] = {"https://u@a.test/"}; },
       "invalid HTTPS location \"https://u@a.test/\""},
      {"location with fragment", [&](Config& c) { c.known_locations[key] = {"https://a.test/#x"}; },
       "invalid HTTPS location \"https://a.test/#x\""},
      {"local origin", [](Config& c) { c.network_policy.local_origins["https://site.test"] = "127.0.0.1:8443"; },
       ""},
      {"local origin IPv6", [](Config& c) { c.network_policy.local_origins["https://site.test"] = "[::1]:8443"; },
       ""},
      {"local origin without port",
       [](Config& c) { c.network_policy.local_origins["https://site.test"] = "127.0.0.1"; },
       "local origin \"https://site.test\" requires an exact host:port dial address"},
      {"local origin not https",
       [](Config& c) { c.network_policy.local_origins["http://site.test"] = "127.0.0.1:80"; },
       "invalid local origin: invalid HTTPS location \"http://site.test\""},
      {"known locations before local origins",
       [&](Config& c) {
         // Both fields are wrong, and the known-location error wins, so known locations are
         // checked before local origins.
         c.network_policy.local_origins["http://site.test"] = "127.0.0.1:80";
         c.known_locations["x"] = {};
       },
       "invalid known-location hash \"x\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The directory only has to be non-empty for validation.
    Config config = defaultConfig("/data");
    c.change(config);
    auto st = validateConfig(config);
    if (c.error.empty()) {
      EXPECT_TRUE(st) << st.error().message();
    } else {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().message(), c.error);
    }
  }
}

TEST(ValidateTest, HTTPSLocations) {
  struct Case {
    const char* url;
    bool valid;
  };
  // The scheme is matched without regard to case. IPv6 literals and punycode hosts pass. A missing
  // host, missing slashes, empty userinfo, an empty fragment, a non-numeric port, spaces, control
  // characters and bad percent escapes all fail.
  const Case cases[] = {
      {"https://a.test/x.zul.png", true},
      {"HTTPS://A.test", true},
      {"https://a.test:8443/p?q=1&r=%20", true},
      {"https://[::1]:8443/", true},
      {"https://xn--bcher-kva.test/", true},
      {"http://a.test/", false},
      {"https:///path", false},
      {"https:a.test", false},
      {"https://:443/", false},
      {"https://@a.test/", false},
      {"https://a.test/#", false},
      {"https://a.test:port/", false},
      {"https://a test/", false},
      {"https://a.test/\x01", false},
      {"https://a.test/%zz", false},
      {"ftp://a.test/", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(static_cast<bool>(validateHTTPSURL(c.url)), c.valid);
  }
}

TEST(ValidateTest, HostPortAndHashes) {
  // A port may be empty, as "localhost:" shows. An IPv6 host needs brackets, and the closing
  // bracket must come right before the colon.
  EXPECT_TRUE(splitsHostPort("127.0.0.1:8443"));
  EXPECT_TRUE(splitsHostPort("[::1]:1"));
  EXPECT_TRUE(splitsHostPort("localhost:"));
  EXPECT_FALSE(splitsHostPort("127.0.0.1"));
  EXPECT_FALSE(splitsHostPort("::1:80"));
  EXPECT_FALSE(splitsHostPort("[::1]"));
  EXPECT_FALSE(splitsHostPort("[::1]x:80"));
  EXPECT_FALSE(splitsHostPort("a]:80"));

  // Only exactly 64 lowercase hex digits pass: one digit too few or too many, upper case, or a
  // non-hex letter all fail.
  EXPECT_TRUE(validObjectHash(kHash));
  EXPECT_FALSE(validObjectHash(kHash.substr(1)));
  EXPECT_FALSE(validObjectHash(kHash + "0"));
  EXPECT_FALSE(validObjectHash("0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef"));
  EXPECT_FALSE(validObjectHash("g123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"));
}

}  // namespace
}  // namespace zul::storage
