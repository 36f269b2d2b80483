// Importing several cartridges as one batch: under one lock, with one
// write of each state file for the whole batch.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cartridges.h"
#include "platform/digest.h"
#include "storage/library.h"
#include "storage/state_files.h"
#include "temp_dir.h"

// Cases name only the members they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace zul::storage {
namespace {

using testing::Edition;
using testing::MustOpen;
using testing::Publisher;
using testing::ReadText;
using testing::TempDir;
using testing::Unsigned;
using testing::WriteText;

std::string Hash(const std::string& bytes) { return platform::Sha256Hex(bytes); }

libraryState Catalogue(const TempDir& dir) {
  libraryState s;
  EXPECT_TRUE(decodeStrictJSON(ReadText(dir / "indexes/library.json"), &s));
  return s;
}

// A batch gives each cartridge what importing it alone, in the same order,
// would give: a refused one does not stop the others, later ones see earlier
// ones, and each state file is replaced once for the whole batch.
TEST(ImportTest, BatchImportsInOrderUnderOneWrite) {
  TempDir dir;
  auto lib = MustOpen(dir.path());
  ASSERT_TRUE(lib);
  Publisher pub;
  const std::string v1 = pub.Pack({.version = 1});
  const std::string v1_other = pub.Pack({.version = 1, .body = "other"});
  const std::string v2 = pub.Pack({.version = 2, .previous = Hash(v1)});
  const std::string v3_branch = pub.Pack({.version = 3, .previous = Hash(v1)});
  const std::string plain = Unsigned();
  struct Item {
    const std::string bytes;
    std::string_view disposition;  // empty: refused
  };
  const Item items[] = {
      {v1, kAcceptedHead},          {"not a cartridge", ""}, {v1_other, kVersionConflict},
      {plain, kIdempotent},         {v2, kAcceptedHead},     {v3_branch, kBranchConflict},
      {v1, kRollback},
  };
  std::vector<ImportItem> batch;
  for (const Item& i : items) batch.push_back(ImportItem{i.bytes, {}});
  std::map<std::string, int> renames;
  platform::SetFaultInjector([&](std::string_view op, const std::string& path) {
    if (op == "rename") renames[path.substr(path.rfind('/') + 1)]++;
    return 0;
  });
  auto results = lib->ImportBatch(platform::Context(), batch);
  platform::SetFaultInjector({});
  ASSERT_EQ(results.size(), std::size(items));
  for (size_t i = 0; i < results.size(); i++) {
    SCOPED_TRACE(i);
    if (items[i].disposition.empty()) {
      EXPECT_FALSE(results[i]);
      continue;
    }
    ASSERT_TRUE(results[i]) << results[i].error().message();
    EXPECT_EQ(results[i]->disposition, items[i].disposition);
  }
  EXPECT_EQ(renames["library.json"], 1);
  EXPECT_EQ(renames["heads.json"], 1);
  EXPECT_EQ(renames["known.json"], 1);
  EXPECT_EQ((*lib->Head(pub.Key(), "news"))->hash, Hash(v2));
  const libraryState cat = Catalogue(dir);
  EXPECT_EQ(cat.objects.size(), 5u);
  ASSERT_EQ(cat.conflicts.size(), 1u);
  EXPECT_EQ(cat.conflicts[0].hash, Hash(v1_other));
}

TEST(ImportTest, BatchReportsAFailedRefreshForEveryItem) {
  TempDir dir;
  auto lib = MustOpen(dir.path());
  ASSERT_TRUE(lib);
  WriteText(dir / "indexes/heads.json", R"({"format":2,"heads":{}})");
  const std::string plain = Unsigned();
  auto results = lib->ImportBatch(platform::Context(), {ImportItem{plain, {}}, ImportItem{plain, {}}});
  ASSERT_EQ(results.size(), 2u);
  for (const auto& r : results) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "unsupported or invalid heads.json");
  }
  EXPECT_FALSE(std::filesystem::exists(dir / ("objects/sha256/" + Hash(plain).substr(0, 2))));
}

}  // namespace
}  // namespace zul::storage
