#include "cli/publication.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include <fmt/format.h>

#include "platform/fs.h"
#include "platform/quote.h"
#include "platform/utf8.h"

namespace zul::cli {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kMaxResourceBytes = 8 * 1024 * 1024;

// The last element of a path, ignoring trailing separators.
std::string lastElement(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// The lower-case form of a character when that is a-z or 0-9, else 0.
// Besides A-Z, two letters lower-case into ASCII: U+0130 (dotted capital I)
// into "i" and U+212A (Kelvin sign) into "k".
char lowerAlnum(int32_t r) {
  if (r >= 'A' && r <= 'Z') return static_cast<char>(r - 'A' + 'a');
  if ((r >= 'a' && r <= 'z') || (r >= '0' && r <= '9')) return static_cast<char>(r);
  if (r == 0x130) return 'i';
  if (r == 0x212A) return 'k';
  return 0;
}

std::string absoluteClean(const std::string& path) {
  std::error_code ec;
  fs::path abs = fs::absolute(path, ec);
  return abs.lexically_normal().string();
}

struct Walker {
  std::string root;
  std::string cover_abs;
  std::vector<ResourceFile> files;

  Status walk(const std::string& dir, const std::string& rel) {
    std::error_code ec;
    std::vector<std::string> names;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      names.push_back(it->path().filename().string());
    }
    if (ec) return Fail(platform::PathFailure("open", dir, ec.value()));
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      const std::string path = (fs::path(dir) / name).lexically_normal().string();
      std::string relname = rel.empty() ? name : rel + "/" + name;
      std::replace(relname.begin(), relname.end(), '\\', '/');
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0) return Fail(platform::PathFailure("lstat", path, errno));
      if (S_ISDIR(st.st_mode)) {
        ZUL_RETURN_IF_ERROR(walk(path, relname));
        continue;
      }
      if (!S_ISREG(st.st_mode)) return Fail("non-regular input " + path);
      if (rel.empty() && (name == "manifest.json" || name == "signature.sig")) continue;
      if (absoluteClean(path) == cover_abs) continue;
      if (st.st_size > kMaxResourceBytes) return Fail("resource exceeds 8 MiB: " + relname);
      auto data = platform::ReadBoundedFile(path, kMaxResourceBytes);
      if (!data) {
        if (platform::errors::As<platform::PathError>(data.error())) return Fail(data.error());
        return Fail("resource exceeds 8 MiB: " + relname);
      }
      files.push_back({relname, std::move(*data)});
    }
    return {};
  }
};

}  // namespace

std::string defaultName(const std::string& directory) {
  const std::string last = lastElement(directory);
  std::string out;
  for (size_t i = 0, len = 1; i < last.size(); i += len) {
    const char c = lowerAlnum(platform::DecodeRune(last, i, &len));
    if (c != 0) {
      out += c;
    } else if (!out.empty() && out.back() != '-') {
      out += '-';
    }
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  while (!out.empty() && out.front() == '-') out.erase(out.begin());
  return out;
}

std::string entryFile(const std::string& profile) { return profile == "static" ? "index.html" : "index.md"; }

std::string manifestTemplate(const std::string& name, const std::string& title, const std::string& profile,
                             const std::string& type, int64_t version) {
  using platform::quote;
  return fmt::format(
      "{{\"format\":1,\"protocol\":\"zul/1\",\"name\":{},\"title\":{},\"profile\":{},\"type\":{},"
      "\"version\":{},\"entrypoint\":{},\"cover_hash\":\"\",\"files\":{{}}}}",
      quote(name), quote(title), quote(profile), quote(type), version, quote(entryFile(profile)));
}

Result<std::vector<ResourceFile>> readResources(const std::string& directory, const std::string& cover) {
  Walker w{directory, absoluteClean(cover), {}};
  ZUL_RETURN_IF_ERROR(w.walk(directory, ""));
  return std::move(w.files);
}

}  // namespace zul::cli
