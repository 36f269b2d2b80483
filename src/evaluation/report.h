// The evaluation report of a cartridge and its JSON form.
#ifndef ZUL_EVALUATION_REPORT_H_
#define ZUL_EVALUATION_REPORT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/json.h"

namespace zul::evaluation {

// The states of a report. Valid cartridges are UNSIGNED, VERIFIED or TRUSTED.
inline constexpr const char* kStateInvalid = "INVALID";
inline constexpr const char* kStateUnsupported = "UNSUPPORTED";
inline constexpr const char* kStateNotZul = "NOT_ZUL";
inline constexpr const char* kStateUnsigned = "UNSIGNED";
inline constexpr const char* kStateVerified = "VERIFIED";
inline constexpr const char* kStateTrusted = "TRUSTED";

// Check statuses.
inline constexpr const char* kPassed = "passed";
inline constexpr const char* kFailed = "failed";
inline constexpr const char* kNotApplicable = "not_applicable";

// One step of the evaluation: "structure", "zip", "manifest", "integrity",
// "signature" or "trust".
struct Check {
  std::string name;
  std::string status;
  std::string code;  // set for a failed check
};

// A summary of the manifest.
struct Metadata {
  std::string name;
  std::string title;
  std::string profile;
  std::string type;
  int64_t version = 0;
  std::string entrypoint;
  std::string public_key;  // empty when unsigned
};

struct Report {
  std::string state = kStateInvalid;
  bool valid = false;
  std::string error;   // the error code, empty when none
  std::string detail;  // the error message
  std::string h_png;
  std::string h_zip;
  std::string h_cover;
  int64_t width = 0;
  int64_t height = 0;
  int64_t files = 0;  // payload entries, manifest and signature included
  std::optional<Metadata> manifest;
  std::vector<Check> checks;
};

// The JSON form printed by --json: members in the order above, empty
// optional members left out, "error" and "checks" always written.
platform::Json ReportJson(const Report& report);

}  // namespace zul::evaluation

#endif  // ZUL_EVALUATION_REPORT_H_
