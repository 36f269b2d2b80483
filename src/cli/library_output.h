// Pieces shared by the library-backed commands: hash arguments, lists in
// JSON output and integrity findings.
#ifndef ZUL_CLI_LIBRARY_OUTPUT_H_
#define ZUL_CLI_LIBRARY_OUTPUT_H_

#include <ostream>
#include <string>
#include <vector>

#include "platform/json.h"
#include "platform/json_record.h"
#include "storage/issue.h"

namespace zul::cli {

// The argument without a leading "sha256:" when it is longer than that
// prefix; otherwise unchanged.
std::string stripHashPrefix(const std::string& arg);

// A list of records as JSON: null when it is empty.
template <class T>
platform::Json listOrNull(const std::vector<T>& items) {
  if (items.empty()) return platform::Json::Null();
  platform::Json out = platform::Json::Array();
  for (const T& item : items) out.push(platform::ToJson(item));
  return out;
}

// One line per finding: code, hash (or, for a finding about a file, its
// path) and detail.
void writeIssueLines(std::ostream& out, const std::vector<storage::Issue>& issues);

}  // namespace zul::cli

#endif  // ZUL_CLI_LIBRARY_OUTPUT_H_
