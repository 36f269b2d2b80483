// Loading libcurl on first use: a library that is missing or lacks an entry
// point is refused with the loader's reason, never left half resolved.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "transport/curl_library.h"

namespace zul::transport {
namespace {

using ::testing::HasSubstr;

TEST(CurlLibrary, LoadsOnlyALibraryWithEveryEntryPoint) {
  struct Case {
    const char* name;
    const char* want;  // a part of the refusal, or null when it loads
  };
  const Case cases[] = {
      {"libzul-no-such-library.so.1",
       "cannot load libzul-no-such-library.so.1: libzul-no-such-library.so.1: cannot open shared object file"},
      {"libz.so.1", "undefined symbol: curl_global_init"},  // present, but not libcurl
      {kCurlLibraryName, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = loadCurlLibrary(c.name);
    if (c.want) {
      ASSERT_FALSE(got);
      EXPECT_THAT(got.error().message(), HasSubstr(c.want));
      continue;
    }
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_NE(got->url_strerror, nullptr);
    EXPECT_NE(got->ssl_ctx_get_cert_store, nullptr);
  }
}

}  // namespace
}  // namespace zul::transport
