/*
 * Wraps the Directory calls publishing uses to read bounded files and to write objects and
 * indexes, fixing the file mode and the temporary-name prefix each write uses.
 */
#include "publishing/files.h"

#include <fmt/format.h>

namespace zul::publishing {

Result<std::string> readLimitedFile(const platform::Directory& dir, const std::string& name, int64_t limit) {
  // One byte past the limit tells an over-long file from one of exactly limit bytes: with limit
  // 10, an 11-byte read fails.
  ZUL_ASSIGN_OR_RETURN(std::string data, dir.ReadPrefix(name, limit + 1));
  if (static_cast<int64_t>(data.size()) > limit) return Fail(fmt::format("file exceeds {} bytes", limit));
  return data;
}

Status writeImmutable(const platform::Directory& dir, const std::string& name, std::string_view bytes) {
  using Match = platform::Directory::Match;
  ZUL_ASSIGN_OR_RETURN(const Match found, dir.CreateOrMatch(name, bytes, kFileMode, ".zul-object-"));
  // Existing identical bytes count as success, as a fresh create does.
  switch (found) {
    case Match::kCreated:
    case Match::kSame:
      return {};
    case Match::kDifferent:
      return Fail(fmt::format("immutable publication path contains different bytes: {}", dir.Show(name)));
    case Match::kAppeared:
      return Fail("immutable publication path was concurrently replaced");
  }
  return {};
}

Status writeAtomic(const platform::Directory& dir, const std::string& name, std::string_view bytes) {
  return dir.WriteAtomic(name, bytes, kFileMode, ".zul-index-");
}

}  // namespace zul::publishing
