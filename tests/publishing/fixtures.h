// Keys, cartridges and directories for the publishing tests. Cartridges and
// temporary directories come from the library's test helpers.
#ifndef ZUL_TESTS_PUBLISHING_FIXTURES_H_
#define ZUL_TESTS_PUBLISHING_FIXTURES_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "identity/key_id.h"
#include "storage/cartridges.h"
#include "storage/temp_dir.h"
#include "evaluation/cartridge.h"

namespace zul::publishing::testing {

using storage::testing::ReadText;
using storage::testing::TempDir;
using storage::testing::WriteText;

// Fixed keys, so that packed bytes are the same on every run.
inline identity::KeyPair KeyOf(char fill) {
  auto key = identity::KeyFromSeed(std::string(identity::kSeedSize, fill));
  EXPECT_TRUE(key) << key.error().message();
  return key.value_or(identity::KeyPair{});
}
inline const identity::KeyPair& Key() {
  static const identity::KeyPair key = KeyOf('p');
  return key;
}
inline const identity::KeyPair& OtherKey() {
  static const identity::KeyPair key = KeyOf('q');
  return key;
}

// A cartridge of publication name at version, signed by key (unsigned when
// key is empty); a version above 1 follows the cartridge previous.
inline std::string Cartridge(const std::string& name, int64_t version = 1,
                             const std::optional<std::string>& key = Key().private_key,
                             const std::string& previous = "") {
  storage::testing::Edition e;
  e.name = name;
  e.version = version;
  if (!previous.empty()) e.previous = evaluation::hashBytes(previous);
  return storage::testing::PackEdition(e, key);
}

// Every name below dir (relative), links included and not followed, sorted.
inline std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    names.push_back(std::filesystem::relative(it->path(), dir).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace zul::publishing::testing

#endif  // ZUL_TESTS_PUBLISHING_FIXTURES_H_
