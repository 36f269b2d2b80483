// One integrity finding of Library::Verify.
#ifndef ZUL_STORAGE_ISSUE_H_
#define ZUL_STORAGE_ISSUE_H_

#include <string>
#include <string_view>

#include "platform/json_record.h"

namespace zul::storage {

// The codes of an Issue.
inline constexpr std::string_view kMissingObject = "MISSING_OBJECT";             // the file cannot be read
inline constexpr std::string_view kObjectHashMismatch = "OBJECT_HASH_MISMATCH";  // bytes are not the hash
inline constexpr std::string_view kInvalidObject = "INVALID_OBJECT";             // bytes fail evaluation
inline constexpr std::string_view kIndexMismatch = "INDEX_MISMATCH";      // record differs from the file
inline constexpr std::string_view kUnindexedObject = "UNINDEXED_OBJECT";  // a stored file not catalogued

struct Issue {
  std::string hash;  // the object hash concerned; omitted when empty
  std::string path;  // the file path, only for UNINDEXED_OBJECT
  std::string code;
  std::string detail;  // the underlying error message, or empty; always written

  static const platform::JsonRecord<Issue>& JsonForm();
};

}  // namespace zul::storage

#endif  // ZUL_STORAGE_ISSUE_H_
