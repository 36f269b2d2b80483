/*
 * Checks that Asset returns non-empty embedded bytes for each interface file by name, that
 * index.html holds the {{.Session}} placeholder, and that unknown or empty names give no value.
 */
#include "web/asset.h"

#include <gtest/gtest.h>

#include <string>

namespace zul::web {
namespace {

TEST(AssetTest, EmbedsTheInterfaceFilesByName) {
  for (const char* name : {"index.html", "app.js", "style.css", "logo.svg"}) {
    auto bytes = Asset(name);
    ASSERT_TRUE(bytes.has_value()) << name;
    EXPECT_FALSE(bytes->empty()) << name;
  }
  EXPECT_NE(Asset("index.html")->find("{{.Session}}"), std::string::npos);
  EXPECT_FALSE(Asset("missing.js").has_value());
  EXPECT_FALSE(Asset("").has_value());
}

}  // namespace
}  // namespace zul::web
