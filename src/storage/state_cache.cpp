#include "storage/state_cache.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fs.h"
#include "platform/json.h"
#include "platform/utf8.h"

namespace zul::storage {
namespace {

using platform::PathFailure;

fileIdentity identityFrom(const struct stat& st) {
  fileIdentity id;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  id.size = st.st_size;
  id.mtime_ns = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  id.ctime_ns = int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
  return id;
}

// A record's indented text placed two levels deep.
std::string nested(const Object& o) {
  const std::string text = platform::WriteJson(platform::ToJson(o), platform::JsonStyle::kIndented);
  std::string out;
  out.reserve(text.size() + 256);
  for (char c : text) {
    out += c;
    if (c == '\n') out += "    ";
  }
  return out;
}

bool validTexts(std::initializer_list<std::string_view> texts) {
  for (std::string_view t : texts) {
    if (!platform::IsValidUtf8(t)) return false;
  }
  return true;
}

bool losslessObject(const std::string& key, const Object& o) {
  if (!validTexts({key, o.hash, o.name, o.title, o.public_key, o.manifest_sha256, o.previous_release, o.entrypoint,
                   o.profile, o.type, o.source})) {
    return false;
  }
  for (const std::string& p : o.peers) {
    if (!platform::IsValidUtf8(p)) return false;
  }
  return true;
}

bool losslessConflicts(const std::vector<Conflict>& conflicts) {
  for (const Conflict& c : conflicts) {
    if (!validTexts({c.public_key, c.name, c.hash, c.manifest_sha256})) return false;
  }
  return true;
}

}  // namespace

std::optional<fileIdentity> identityOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return identityFrom(st);
}

Result<int> openForRead(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(PathFailure("open", path, errno));
  return fd;
}

Result<fileContent> readOpenFile(int fd, const std::string& path) {
  fileContent c;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    return Fail(PathFailure("stat", path, e));
  }
  c.identity = identityFrom(st);
  if (st.st_size > 0) c.bytes.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      return Fail(PathFailure("read", path, e));
    }
    if (n == 0) break;
    c.bytes.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return c;
}

std::string catalogueEncoder::encode(const libraryState& state) {
  libraryState outline;
  outline.format = state.format;
  outline.objects_present = state.objects_present;
  outline.conflicts = state.conflicts;
  std::string text = encodeStateJSON(outline);
  lossless_ = losslessConflicts(state.conflicts);
  if (state.objects.empty()) {
    records_.clear();
    return text;
  }
  static constexpr std::string_view kEmpty = "\n  \"objects\": {}";
  const size_t at = text.find(kEmpty);
  if (at == std::string::npos) {  // not the expected outline
    lossless_ = false;
    return encodeStateJSON(state);
  }

  std::map<std::string, record> next;
  std::string block = "{";
  bool first = true;
  for (const auto& [hash, object] : state.objects) {
    auto old = records_.find(hash);
    record& entry = next[hash];
    if (old != records_.end() && old->second.object == object) {
      entry = std::move(old->second);
    } else {
      entry = {object, nested(object), losslessObject(hash, object)};
    }
    lossless_ = lossless_ && entry.lossless;
    block += first ? "\n    " : ",\n    ";
    first = false;
    platform::AppendJsonString(block, hash);
    block += ": ";
    block += entry.text;
  }
  block += "\n  }";
  records_ = std::move(next);
  const size_t brace = at + kEmpty.size() - 2;
  return text.substr(0, brace) + block + text.substr(brace + 2);
}

}  // namespace zul::storage
