// The one URL and host:port grammar. The configuration check, the link
// check and the client all read through it, so a host that one of them
// takes is a host the others take the same way.
#include "platform/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zul::platform {
namespace {

TEST(ParseURL, Hosts) {
  struct Case {
    const char* text;
    const char* host;  // nullptr: refused
    const char* port = "";
  };
  const Case cases[] = {
      {"https://a.test/x", "a.test", ""},
      {"HTTPS://A.test:8443", "A.test", "8443"},
      {"https://a.test:/", "a.test", ""},
      {"https://[::1]:8443/", "::1", "8443"},
      {"https://[2001:db8::1]", "2001:db8::1", ""},
      {"https://b\xc3\xbc" "cher.test/", "b\xc3\xbc" "cher.test", ""},
      {"https://a%2Eb.test/", "a%2Eb.test", ""},
      {"https://user:pw@a.test/", "a.test", ""},
      {"https://", "", ""},  // an empty host parses; callers refuse it
      // Texts that some readers once took and the client never could dial.
      {"https://a:b:80/", nullptr},
      {"https://[a.test]/", nullptr},
      {"https://[1.2.3.4]/", nullptr},
      {"https://[fe80::1%25eth0]/", nullptr},
      {"https://[::1]x/", nullptr},
      {"https://[::1/", nullptr},
      {"https://a<b.test/", nullptr},
      {"https://a\"b.test/", nullptr},
      {"https://a%zz.test/", nullptr},
      {"https://a test/", nullptr},
      {"https://a.test:port/", nullptr},
      {"https://a.test/\x01", nullptr},
      {"https://a.test/\x7f", nullptr},
      {"https:a.test", nullptr},
      {"1https://a.test", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto u = ParseURL(c.text);
    if (!c.host) {
      EXPECT_FALSE(u) << u->host;
      continue;
    }
    ASSERT_TRUE(u);
    EXPECT_EQ(u->host, c.host);
    EXPECT_EQ(u->port, c.port);
  }
}

TEST(ParseURL, PartsAndFragments) {
  const auto u = ParseURL("HTTPS://u@a.test:1/p/q?x=1#top");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme, "https");
  EXPECT_TRUE(u->user_info);
  EXPECT_EQ(u->authority, "a.test:1");
  EXPECT_EQ(u->path, "/p/q");
  EXPECT_TRUE(u->has_query);
  EXPECT_EQ(u->query, "x=1");
  EXPECT_TRUE(u->has_fragment);

  // A request address has no fragment: "#" belongs to the path or query,
  // and a host holding it is refused.
  const auto r = ParseRequestURL("https://a.test/p#x?y#z");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->path, "/p#x");
  EXPECT_EQ(r->query, "y#z");
  EXPECT_FALSE(r->has_fragment);
  EXPECT_FALSE(ParseRequestURL("https://a.test#x/p"));
  EXPECT_TRUE(ParseURL("https://a.test#x/p"));
}

TEST(SplitHostPort, Rules) {
  struct Case {
    const char* text;
    std::optional<HostPort> want;
  };
  const Case cases[] = {
      {"127.0.0.1:8443", HostPort{"127.0.0.1", "8443"}},
      {"[::1]:1", HostPort{"::1", "1"}},
      {"localhost:", HostPort{"localhost", ""}},
      {"127.0.0.1", std::nullopt},
      {"::1:80", std::nullopt},
      {"[::1]", std::nullopt},
      {"[::1]x:80", std::nullopt},
      {"a]:80", std::nullopt},
      {"a:[80]", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = SplitHostPort(c.text);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    EXPECT_EQ(got->host, c.want->host);
    EXPECT_EQ(got->port, c.want->port);
    EXPECT_EQ(JoinHostPort(got->host, got->port), c.text) << "joining gives the text back";
  }
}

}  // namespace
}  // namespace zul::platform
