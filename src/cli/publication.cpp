#include "cli/publication.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "cartridge/error.h"
#include "platform/fs.h"
#include "platform/quote.h"
#include "platform/utf8.h"

namespace zul::cli {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kMaxResourceBytes = 8 * 1024 * 1024;
// What a payload's files may expand to together; packing more fails anyway.
constexpr int64_t kMaxExpandedBytes = 32 * 1024 * 1024;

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

// Walks the publication beneath its directory handle, so that no name is
// resolved through a link, and reads each file from a descriptor that must
// be the very file the listing saw: a file swapped for a link or for another
// file between the two is refused, never read.
struct Walker {
  platform::Directory root;
  std::string cover_abs;
  std::vector<ResourceFile> files;
  int64_t total = 0;  // bytes read so far

  Status walk(const std::string& rel) {
    ZUL_ASSIGN_OR_RETURN(std::vector<platform::DirEntry> entries, root.List(rel));
    for (const platform::DirEntry& e : entries) {
      const std::string child = rel.empty() ? e.name : rel + "/" + e.name;
      const std::string path = (fs::path(root.path()) / child).lexically_normal().string();
      std::string relname = child;
      std::replace(relname.begin(), relname.end(), '\\', '/');
      if (S_ISDIR(e.st.st_mode)) {
        ZUL_RETURN_IF_ERROR(walk(child));
        continue;
      }
      if (!S_ISREG(e.st.st_mode)) return Fail("non-regular input " + path);
      if (rel.empty() && (e.name == "manifest.json" || e.name == "signature.sig")) continue;
      if (absoluteClean(path) == cover_abs) continue;
      if (e.st.st_size > kMaxResourceBytes) return Fail("resource exceeds 8 MiB: " + relname);
      auto file = root.OpenRead(child, &e.st);
      if (!file) {
        if (platform::IsNotRegular(file.error())) return Fail("non-regular input " + path);
        return Fail(file.error());
      }
      ZUL_ASSIGN_OR_RETURN(std::string data, platform::ReadOpened(*file, path, kMaxResourceBytes + 1));
      if (static_cast<int64_t>(data.size()) > kMaxResourceBytes)
        return Fail("resource exceeds 8 MiB: " + relname);
      total += static_cast<int64_t>(data.size());
      if (total > kMaxExpandedBytes) {
        return Fail(cartridge::Failure(cartridge::kLimitExceeded, cartridge::kOpZIP, "expanded content limit exceeded"));
      }
      files.push_back({relname, std::move(data)});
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
  ZUL_ASSIGN_OR_RETURN(platform::Directory root,
                       platform::Directory::Open(fs::path(directory).lexically_normal().string()));
  Walker w{std::move(root), absoluteClean(cover), {}};
  ZUL_RETURN_IF_ERROR(w.walk(""));
  return std::move(w.files);
}

Result<std::optional<std::string>> readManifest(const std::string& directory) {
  auto existing = platform::ReadBoundedFile(directory + "/manifest.json", evaluation::kReadFileLimit, {.follow_links = false});
  if (existing) return std::optional<std::string>(std::move(*existing));
  if (!platform::IsNotExist(existing.error())) return Fail(existing.error());
  return std::optional<std::string>();
}

std::vector<evaluation::Resource> asResources(std::vector<ResourceFile> files) {
  std::vector<evaluation::Resource> resources;
  resources.reserve(files.size());
  for (ResourceFile& f : files) resources.push_back({std::move(f.name), std::move(f.data)});
  return resources;
}

}  // namespace zul::cli
