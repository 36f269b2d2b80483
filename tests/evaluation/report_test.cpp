/*
 * Checks the JSON that evaluation::ReportJson builds from a Report: the order of its members,
 * which members are left out when empty, and the shape produced for an unsigned cartridge from
 * Validate. keysOf lists member names in stored order, so order is compared as well as presence.
 */
#include "evaluation/report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "platform/json.h"
#include "evaluation/evaluate.h"

namespace zul {
namespace {

using platform::Json;
using platform::JsonStyle;
using platform::WriteJson;

std::vector<std::string> keysOf(const Json& obj) {
  std::vector<std::string> out;
  for (const auto& [key, value] : obj.members()) out.push_back(key);
  return out;
}

TEST(ReportJson, WritesEveryMemberInOrder) {
  evaluation::Report r;
  r.state = evaluation::kStateInvalid;
  r.error = "SIGNATURE_MISMATCH";
  r.detail = "identity: SIGNATURE_MISMATCH: x";
  r.h_png = "p";
  r.h_zip = "z";
  r.h_cover = "c";
  r.width = 3;
  r.height = 2;
  r.files = 4;
  // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly; the expected text keeps
  // every digit.
  r.manifest = evaluation::Metadata{"demo", "Demo", "text", "article", 9007199254740993, "index.md", "ed25519:K"};
  // A check with an empty code is written without a "code" member, as the expected structure entry
  // shows.
  r.checks = {{"structure", evaluation::kPassed, ""}, {"signature", evaluation::kFailed, "SIGNATURE_MISMATCH"}};
  EXPECT_EQ(WriteJson(evaluation::ReportJson(r), JsonStyle::kCompact),
            R"({"state":"INVALID","valid":false,"error":"SIGNATURE_MISMATCH",)"
            R"("detail":"identity: SIGNATURE_MISMATCH: x","h_png":"p","h_zip":"z","h_cover":"c",)"
            R"("width":3,"height":2,"files":4,)"
            R"("manifest":{"name":"demo","title":"Demo","profile":"text","type":"article",)"
            R"("version":9007199254740993,"entrypoint":"index.md","public_key":"ed25519:K"},)"
            R"("checks":[{"name":"structure","status":"passed"},)"
            R"({"name":"signature","status":"failed","code":"SIGNATURE_MISMATCH"}]})");
}

TEST(ReportJson, LeavesOutEmptyMembersButAlwaysWritesErrorAndChecks) {
  // A default Report still writes state INVALID, valid false, an empty error and an empty checks
  // array, and nothing else.
  EXPECT_EQ(WriteJson(evaluation::ReportJson(evaluation::Report{}), JsonStyle::kCompact),
            R"({"state":"INVALID","valid":false,"error":"","checks":[]})");
  // The indented style also writes the empty checks array rather than dropping it.
  EXPECT_NE(WriteJson(evaluation::ReportJson(evaluation::Report{}), JsonStyle::kIndented).find("\"checks\": []"), std::string::npos);

  // An unsigned cartridge has no detail member and its manifest has no public_key.
  const Json unsigned_ = evaluation::ReportJson(evaluation::Validate(fixtures::Packed()));
  EXPECT_EQ(keysOf(unsigned_), (std::vector<std::string>{"state", "valid", "error", "h_png", "h_zip", "h_cover",
                                                          "width", "height", "files", "manifest", "checks"}));
  EXPECT_EQ(*unsigned_.find("error"), Json::String(""));
  EXPECT_EQ(keysOf(*unsigned_.find("manifest")),
            (std::vector<std::string>{"name", "title", "profile", "type", "version", "entrypoint"}));
  // The last check, signature, is not_applicable and carries no code.
  EXPECT_EQ(WriteJson(unsigned_.find("checks")->items().back(), JsonStyle::kCompact),
            R"({"name":"signature","status":"not_applicable"})");
}

}  // namespace
}  // namespace zul
