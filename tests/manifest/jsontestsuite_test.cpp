// The public JSON parsing suite: every n_ document is refused, every y_
// document is read unless it uses something this reader refuses on purpose,
// and no i_ document crashes the reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "manifest/document.h"

namespace zul::manifest {
namespace {

namespace fs = std::filesystem;

// The documents, not the limits, are under test.
constexpr int64_t kBytes = 1 << 24;
constexpr int64_t kDepth = 1024;

const char kSuite[] = "../shared/testdata/jsontestsuite/test_parsing";

// y_ documents this reader refuses on purpose, with the reason.
const std::map<std::string, std::string> kRefusedOnPurpose = {
    {"y_number.json", "exponent"},
    {"y_number_0e+1.json", "exponent"},
    {"y_number_0e1.json", "exponent"},
    {"y_number_double_close_to_zero.json", "fraction"},
    {"y_number_int_with_exp.json", "exponent"},
    {"y_number_minus_zero.json", "negative zero"},
    {"y_number_negative_zero.json", "negative zero"},
    {"y_number_real_capital_e.json", "exponent"},
    {"y_number_real_capital_e_neg_exp.json", "exponent"},
    {"y_number_real_capital_e_pos_exp.json", "exponent"},
    {"y_number_real_exponent.json", "exponent"},
    {"y_number_real_fraction_exponent.json", "fraction"},
    {"y_number_real_neg_exp.json", "exponent"},
    {"y_number_real_pos_exponent.json", "exponent"},
    {"y_number_simple_real.json", "fraction"},
    {"y_object_duplicated_key.json", "duplicate member"},
    {"y_object_duplicated_key_and_value.json", "duplicate member"},
    {"y_object_extreme_numbers.json", "exponent"},
    {"y_structure_lonely_negative_real.json", "fraction"},
};

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<fs::path> suiteFiles(char prefix) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(kSuite)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 2 && name[0] == prefix && name[1] == '_') out.push_back(entry.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(JsonTestSuite, RefusesEveryNDocument) {
  const auto files = suiteFiles('n');
  ASSERT_FALSE(files.empty()) << "missing " << kSuite;
  for (const auto& p : files) {
    EXPECT_FALSE(ParseDocument(readFile(p), kBytes, kDepth).has_value()) << p.filename();
  }
}

TEST(JsonTestSuite, AcceptsYDocumentsOutsideTheRefusedFeatures) {
  const auto files = suiteFiles('y');
  ASSERT_FALSE(files.empty()) << "missing " << kSuite;
  for (const auto& p : files) {
    const std::string name = p.filename().string();
    auto r = ParseDocument(readFile(p), kBytes, kDepth);
    if (kRefusedOnPurpose.count(name)) {
      EXPECT_FALSE(r.has_value()) << name << " (" << kRefusedOnPurpose.at(name) << ")";
    } else {
      EXPECT_TRUE(r.has_value()) << name << ": " << r.error().message();
    }
  }
}

TEST(JsonTestSuite, SurvivesEveryIDocument) {
  const auto files = suiteFiles('i');
  ASSERT_FALSE(files.empty()) << "missing " << kSuite;
  for (const auto& p : files) {
    // Either answer is fine; reading must simply end.
    (void)ParseDocument(readFile(p), kBytes, kDepth);
  }
}

}  // namespace
}  // namespace zul::manifest
