/*
 * Helpers for the data directory's files: bounded reads of state files, strict decoding of exactly
 * one JSON value, atomic replacement and creation of immutable objects. The path-taking writers
 * split the path at its last slash with dirOf, create that directory with makeDirs, open it and
 * hand the final name to the matching Directory method. decodeStrictJSON runs the binding before
 * it looks at the text after the value, so a bad binding is reported even when trailing text is
 * also wrong.
 */
#include "storage/state_files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <random>

#include "platform/filepath.h"
#include "platform/fs.h"
#include "platform/json_decode.h"

namespace zul::storage {
namespace {


// For example, "a/b/c" gives "a/b", a bare "c" gives "." and "/c" gives "/", so the result can
// always be opened as a directory.
std::string dirOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

Status makeDirs(const std::string& dir) {
  ZUL_RETURN_IF_ERROR(platform::Directory::Create(dir, 0700));
  return {};
}

Result<std::string> readFile(const std::string& path) {
  return platform::ReadBoundedFile(path, kStateFileLimit, {.follow_links = false});
}

Result<std::string> readFile(const platform::Directory& dir, const std::string& name) {
  return dir.ReadBounded(name, kStateFileLimit);
}

const Error& DifferentBytes() {
  static const Error e = errors::New("immutable object path already contains different bytes");
  return e;
}

// Only space, tab, newline and carriage return count as white space; the count of bytes the second
// decode uses is ignored, since any complete value there fails.
Status ensureJSONEOF(std::string_view rest) {
  size_t i = 0;
  while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t' || rest[i] == '\n' || rest[i] == '\r')) i++;
  if (i == rest.size()) return {};
  size_t used = 0;
  auto next = platform::DecodeJsonValue(rest, &used);
  if (next) return Fail("content after JSON document");
  return Fail(next.error());
}

Status decodeStrictJSON(std::string_view bytes, const std::function<Status(const platform::Json&)>& bind) {
  size_t used = 0;
  ZUL_ASSIGN_OR_RETURN(platform::Json value, platform::DecodeJsonValue(bytes, &used));
  ZUL_RETURN_IF_ERROR(bind(value));
  return ensureJSONEOF(bytes.substr(used));
}

Status writeAtomic(const std::string& path, std::string_view bytes, mode_t mode) {
  const std::string dir = dirOf(path);
  ZUL_RETURN_IF_ERROR(makeDirs(dir));
  ZUL_ASSIGN_OR_RETURN(platform::Directory d, platform::Directory::Open(dir));
  // With no slash, rfind gives npos and npos + 1 wraps to 0, so the whole path is the name.
  return d.WriteAtomic(path.substr(path.rfind('/') + 1), bytes, mode);
}

Status writeObjectNew(const platform::Directory& dir, const std::string& name, std::string_view bytes) {
  using Match = platform::Directory::Match;
  ZUL_ASSIGN_OR_RETURN(const Match found, dir.CreateOrMatch(name, bytes, 0600, ".zul-object-"));
  // Both kDifferent and kAppeared become DifferentBytes; every other match counts as success.
  if (found == Match::kDifferent || found == Match::kAppeared) return Fail(DifferentBytes());
  return {};
}

Status writeObjectNew(const std::string& path, std::string_view bytes) {
  const std::string dir = dirOf(path);
  ZUL_RETURN_IF_ERROR(makeDirs(dir));
  ZUL_ASSIGN_OR_RETURN(platform::Directory d, platform::Directory::Open(dir));
  return writeObjectNew(d, path.substr(path.rfind('/') + 1), bytes);
}

}  // namespace zul::storage
