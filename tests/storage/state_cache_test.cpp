// The digest that tells a file changed just before from the version held:
// it is summed in pieces when a file is written and in other pieces when it
// is read, so it must not depend on where the bytes were cut, and must tell
// apart texts that differ anywhere, the last bytes too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/state_cache.h"

namespace zul::storage {
namespace {

size_t DigestInPieces(const std::string& text, size_t piece) {
  contentDigest d;
  for (size_t at = 0; at < text.size(); at += piece) d.add(std::string_view(text).substr(at, piece));
  return d.value();
}

TEST(StateCacheTest, DigestIgnoresCutsAndSeesEveryByte) {
  std::string text;
  for (int i = 0; text.size() < 300 * 1024; i++) text += "record " + std::to_string(i) + "\n";
  const size_t whole = DigestInPieces(text, text.size());
  for (size_t piece : {1u, 7u, 4096u, 65535u, 65536u, 65537u, 256u * 1024u, 1u << 20}) {
    EXPECT_EQ(DigestInPieces(text, piece), whole) << piece;
  }

  std::vector<std::string> others = {text.substr(0, text.size() - 1), text + " ", ""};
  for (size_t at : {size_t{0}, size_t{65536}, text.size() - 1}) {
    std::string changed = text;
    changed[at] = '#';
    others.push_back(changed);
  }
  for (const std::string& other : others) {
    EXPECT_NE(DigestInPieces(other, 4096), whole) << other.size();
  }
}

}  // namespace
}  // namespace zul::storage
