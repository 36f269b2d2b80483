#include "storage/state_cache.h"

#include <gtest/gtest.h>

#include "platform/time.h"

namespace zul::storage {
namespace {

Object Record(const std::string& hash, const std::string& title) {
  Object o;
  o.hash = hash;
  o.name = "news";
  o.title = title;
  o.version = 2;
  o.peers = {"zul://a.test/x"};
  o.imported_at = platform::Now();
  return o;
}

// The encoder's text is the plain encoding's, byte for byte, as records come,
// change and go; it tells when the text would not read back as it is.
TEST(StateCacheTest, CatalogueEncoderMatchesThePlainEncoding) {
  catalogueEncoder enc;
  libraryState s = libraryState::Fresh();
  struct Step {
    const char* what;
    std::function<void(libraryState&)> change;
    bool lossless;
  };
  const Step steps[] = {
      {"empty", [](libraryState&) {}, true},
      {"one", [](libraryState& c) { c.objects["b"] = Record("b", "B"); }, true},
      {"several",
       [](libraryState& c) {
         c.objects["a"] = Record("a", "A <&>");
         c.objects["c"] = Record("c", "C\n\"q\"");
       },
       true},
      {"changed", [](libraryState& c) { c.objects["b"].title = "B2"; }, true},
      {"removed", [](libraryState& c) { c.objects.erase("a"); }, true},
      {"conflicts",
       [](libraryState& c) {
         c.conflicts.push_back(Conflict{"k", "n", 1, "h", "m", platform::Now()});
       },
       true},
      {"odd key", [](libraryState& c) { c.objects["<key>\u2028"] = Record("x", "X"); }, true},
      {"invalid text", [](libraryState& c) { c.objects["d"] = Record("d", "\xff"); }, false},
      {"invalid text gone", [](libraryState& c) { c.objects.erase("d"); }, true},
      {"invalid key", [](libraryState& c) { c.objects["\xfe"] = Record("e", "E"); }, false},
      {"all gone", [](libraryState& c) { c.objects.clear(); }, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change(s);
    EXPECT_EQ(enc.encode(s), encodeStateJSON(s));
    EXPECT_EQ(enc.lossless(), step.lossless);
  }
}

TEST(StateCacheTest, SyncMapMakesMapsEqual) {
  const std::map<std::string, int> cases[] = {
      {}, {{"a", 1}}, {{"a", 2}, {"c", 3}}, {{"b", 1}, {"d", 4}, {"e", 5}}, {}};
  std::map<std::string, int> dst;
  for (const auto& src : cases) {
    syncMap(dst, src);
    EXPECT_EQ(dst, src);
  }
}

}  // namespace
}  // namespace zul::storage
