#include "publishing/files.h"

#include <fmt/format.h>

namespace zul::publishing {

Result<std::string> readLimitedFile(const platform::Directory& dir, const std::string& name, int64_t limit) {
  ZUL_ASSIGN_OR_RETURN(std::string data, dir.ReadPrefix(name, limit + 1));
  if (static_cast<int64_t>(data.size()) > limit) return Fail(fmt::format("file exceeds {} bytes", limit));
  return data;
}

Status writeImmutable(const platform::Directory& dir, const std::string& name, std::string_view bytes) {
  const int64_t enough = static_cast<int64_t>(bytes.size()) + 1;  // one byte more tells a longer file
  auto existing = dir.ReadPrefix(name, enough);
  if (existing) {
    if (*existing == bytes) return {};
    return Fail(fmt::format("immutable publication path contains different bytes: {}", dir.Show(name)));
  }
  if (!platform::IsNotExist(existing.error())) return Fail(existing.error());
  // CreateNew never replaces a file that appeared in the meantime; the
  // read-back tells whether the one standing there now is ours.
  auto created = dir.CreateNew(name, bytes, kFileMode, ".zul-object-");
  if (!created && !platform::IsExist(created.error())) return created;
  ZUL_ASSIGN_OR_RETURN(const std::string written, dir.ReadPrefix(name, enough));
  if (written != bytes) return Fail("immutable publication path was concurrently replaced");
  return {};
}

Status writeAtomic(const platform::Directory& dir, const std::string& name, std::string_view bytes) {
  return dir.WriteAtomic(name, bytes, kFileMode, ".zul-index-");
}

}  // namespace zul::publishing
