#include "publishing/publish.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "identity/key_id.h"
#include "platform/fs.h"
#include "publishing/files.h"
#include "uri/uri.h"
#include "evaluation/cartridge.h"

namespace zul::publishing {
namespace {

using platform::Directory;

constexpr const char* kWellKnownDir = ".well-known";
constexpr const char* kIndexFile = "zul.json";
constexpr const char* kObjectDir = "zul";
constexpr std::string_view kObjectPrefix = "/zul/";
constexpr std::string_view kHashPrefix = "sha256:";

// One cartridge on its way into the directory.
struct Object {
  Entry entry;
  std::string file;  // its name below OUT/zul
  const std::string* bytes;
};

Object objectOf(const evaluation::Cartridge& c, const std::string& bytes) {
  const std::string& h = c.report.h_png;
  return {Entry{c.manifest.name, c.manifest.version, std::string(kHashPrefix) + h,
                std::string(kObjectPrefix) + h + ".zul.png"},
          h + ".zul.png", &bytes};
}

// Evaluates every cartridge and makes its entry, sorted by name.
Result<std::vector<Object>> prepare(const std::vector<std::string>& cartridges, const std::string& key_id) {
  std::vector<Object> objects;
  objects.reserve(cartridges.size());
  for (const std::string& bytes : cartridges) {
    ZUL_ASSIGN_OR_RETURN(const evaluation::Cartridge c, evaluation::Parse(bytes));
    // An unsigned cartridge has an empty key, so it is refused here too.
    if (c.manifest.public_key != key_id) {
      return Fail("IDENTITY_MISMATCH: every published cartridge must use the index key");
    }
    objects.push_back(objectOf(c, bytes));
  }
  std::stable_sort(objects.begin(), objects.end(),
                   [](const Object& a, const Object& b) { return a.entry.name < b.entry.name; });
  const auto same_name = [](const Object& a, const Object& b) { return a.entry.name == b.entry.name; };
  if (std::adjacent_find(objects.begin(), objects.end(), same_name) != objects.end()) {
    return Fail("an zul/1 index cannot contain duplicate publication names");
  }
  return objects;
}

// Missing directories on the way mean there is no index yet.
template <class T>
Result<std::optional<T>> absentIfMissing(Result<T> r) {
  if (r) return std::optional<T>(std::move(*r));
  if (platform::IsNotExist(r.error())) return std::optional<T>();
  return Fail(r.error());
}

// The index already in out, or nothing when there is none. A damaged index
// or one for another domain is an error: it is never overwritten.
Result<std::optional<Index>> readExisting(const std::string& out, std::string_view domain) {
  ZUL_ASSIGN_OR_RETURN(std::optional<Directory> root, absentIfMissing(Directory::Open(out)));
  if (!root) return std::optional<Index>();
  ZUL_ASSIGN_OR_RETURN(std::optional<Directory> well_known, absentIfMissing(root->Sub(kWellKnownDir)));
  if (!well_known) return std::optional<Index>();
  ZUL_ASSIGN_OR_RETURN(std::optional<std::string> bytes,
                       absentIfMissing(readLimitedFile(*well_known, kIndexFile, kIndexMaxBytes)));
  if (!bytes) return std::optional<Index>();
  ZUL_ASSIGN_OR_RETURN(Index index, ParseIndex(*bytes, domain));
  return std::optional<Index>(std::move(index));
}

// Objects first, flushed, then the index that names them: an interrupted
// publication leaves at worst unreferenced objects and the previous index.
Status writeDirectory(const std::string& out, const std::vector<Object>& objects, const Index& index) {
  ZUL_ASSIGN_OR_RETURN(const Directory root, Directory::Create(out, kDirMode));
  ZUL_ASSIGN_OR_RETURN(const Directory object_dir, root.MakeDirs(kObjectDir, {}, kDirMode));
  // Each new object is flushed with its directory entry before the index names it.
  for (const Object& o : objects) ZUL_RETURN_IF_ERROR(writeImmutable(object_dir, o.file, *o.bytes));
  ZUL_ASSIGN_OR_RETURN(const Directory well_known, root.MakeDirs(kWellKnownDir, {}, kDirMode));
  return writeAtomic(well_known, kIndexFile, index.raw);
}

}  // namespace

platform::Json VerifyReportJson(const VerifyReport& r) {
  using platform::Json;
  return Json::Object({{"domain", Json::String(r.domain)},
                       {"sequence", Json::Int(r.sequence)},
                       {"objects", Json::Int(r.objects)},
                       {"payload_hash", Json::String(r.payload_hash)}});
}

Result<int64_t> nextSequence(int64_t existing, int64_t requested) {
  int64_t sequence = requested;
  if (existing > 0) {
    if (requested == 0) {
      sequence = existing + 1;
    } else if (requested <= existing) {
      return Fail(fmt::format("INDEX_ROLLBACK: new sequence must exceed {}", existing));
    }
  }
  if (sequence == 0) sequence = 1;
  if (sequence < 0 || sequence > kMaxSafeInteger) return Fail("invalid index sequence");
  return sequence;
}

Result<Index> Publish(std::string_view domain, const std::string& out, std::string_view private_key,
                      int64_t requested_sequence, const std::vector<std::string>& cartridges) {
  ZUL_RETURN_IF_ERROR(uri::ValidateDomain(domain));
  if (private_key.size() != identity::kPrivateKeySize) return Fail("invalid Ed25519 private key");
  identity::PublicKey public_half;
  std::memcpy(public_half.data(), private_key.data() + identity::kSeedSize, public_half.size());
  const std::string key_id = identity::EncodePublicKey(public_half);
  if (out.empty()) return Fail("publication directory is required");

  // Every check runs before anything is created, so a refused publication
  // changes nothing.
  ZUL_ASSIGN_OR_RETURN(const std::vector<Object> objects, prepare(cartridges, key_id));
  ZUL_ASSIGN_OR_RETURN(const std::optional<Index> existing, readExisting(out, domain));
  if (existing && existing->payload.public_key != key_id) {
    return Fail("DOMAIN_KEY_CHANGED: refusing to replace the existing publisher identity");
  }
  ZUL_ASSIGN_OR_RETURN(const int64_t sequence,
                       nextSequence(existing ? existing->payload.sequence : 0, requested_sequence));
  std::vector<Entry> entries;
  entries.reserve(objects.size());
  for (const Object& o : objects) entries.push_back(o.entry);
  ZUL_ASSIGN_OR_RETURN(Index index,
                       SignPayload(private_key, kProtocol, domain, key_id, sequence, entries));
  ZUL_RETURN_IF_ERROR(writeDirectory(out, objects, index));
  return index;
}

Result<VerifyReport> VerifyDirectory(const std::string& dir, std::string_view expected_domain) {
  ZUL_ASSIGN_OR_RETURN(const Directory root, Directory::Open(dir));
  ZUL_ASSIGN_OR_RETURN(const Directory well_known, root.Sub(kWellKnownDir));
  ZUL_ASSIGN_OR_RETURN(const std::string bytes, readLimitedFile(well_known, kIndexFile, kIndexMaxBytes));
  ZUL_ASSIGN_OR_RETURN(const Index index, ParseIndex(bytes, expected_domain));
  std::optional<Directory> object_dir;  // an empty index needs no object directory
  for (const Entry& e : index.payload.cartridges) {
    if (!object_dir) {
      ZUL_ASSIGN_OR_RETURN(Directory d, root.Sub(kObjectDir));
      object_dir.emplace(std::move(d));
    }
    // The url is exactly "/zul/" + H + ".zul.png", checked by ParseIndex.
    const std::string file = e.url.substr(kObjectPrefix.size());
    ZUL_ASSIGN_OR_RETURN(const std::string data, object_dir->ReadPrefix(file, evaluation::kReadFileLimit));
    ZUL_ASSIGN_OR_RETURN(const evaluation::Cartridge c, evaluation::Parse(data));
    if (e.sha256 != std::string(kHashPrefix) + c.report.h_png || c.manifest.public_key != index.payload.public_key || c.manifest.name != e.name ||
        c.manifest.version != e.version) {
      return Fail(fmt::format("OBJECT_HASH_MISMATCH or IDENTITY_MISMATCH at {}", e.url));
    }
  }
  return VerifyReport{std::string(expected_domain), index.payload.sequence,
                      static_cast<int64_t>(index.payload.cartridges.size()), index.payload_hash};
}

}  // namespace zul::publishing
