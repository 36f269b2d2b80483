// Loading the state files, and the quarantine and rebuild of a damaged or
// missing catalogue.
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>

#include "platform/digest.h"
#include "platform/file_view.h"
#include "platform/fs.h"
#include "platform/time.h"
#include "storage/data_directory.h"
#include "storage/library.h"
#include "storage/state_codec.h"
#include "storage/state_files.h"
#include "storage/validate.h"
#include "storage/walk.h"

namespace zul::storage {
namespace {

constexpr std::string_view kObjectSuffix = ".zul.png";

// A catalogue record with a negative size is damage: sizes are added up
// against the storage limit.
bool negativeSize(const libraryState& state) {
  for (const auto& [hash, o] : state.objects) {
    if (o.size < 0) return true;
  }
  return false;
}

// Moves a damaged catalogue aside, beside itself.
Status quarantine(const platform::Directory& dir, const std::string& name) {
  if (auto st = setAside(dir, name); !st)
    return Fail(errors::Wrap(st.error(), "quarantine corrupt library index: "));
  return {};
}

enum class readOutcome { kHeld, kMissing, kDecoded };

// How far a comparison of bytes reads before it lets go of what it read.
constexpr size_t kCompareStep = 1 << 20;

// Reads the state file name into *out unless cache says *out holds it
// already. The old record goes before the new one is built, so that only one
// is ever held; on failure the cache stays forgotten and the next refresh
// reads the file again. The file is mapped and the pages behind the decoder
// are let go of as it moves on, so a large file never stands whole in memory
// beside its records. Without keep the file is only checked and *out keeps
// no map entry. Decode errors name the file. The caller remembers the file
// (*st, *digest) once it has checked the record.
template <class S>
Result<readOutcome> readState(const platform::Directory& dir, const std::string& name, stateCache& cache, S* out,
                              bool keep, struct stat* st, std::optional<size_t>* digest) {
  auto opened = dir.OpenRead(name);
  if (!opened) {
    cache.forget();
    if (!platform::IsNotExist(opened.error())) return Fail(opened.error());
    return readOutcome::kMissing;
  }
  const stateCache::look look = cache.compare(opened->st, keep);
  if (look == stateCache::look::kHeld) return readOutcome::kHeld;
  const std::string shown = dir.Show(name);
  const std::string too_big = fmt::format("{} exceeds {} bytes", shown, kStateFileLimit);
  if (opened->st.st_size > kStateFileLimit) return Fail(too_big);
  const struct stat seen = opened->st;
  ZUL_ASSIGN_OR_RETURN(platform::FileView view, platform::ViewOpened(std::move(*opened), shown, kStateFileLimit + 1));
  const std::string_view bytes = view.bytes();
  if (static_cast<int64_t>(bytes.size()) > kStateFileLimit) return Fail(too_big);

  // A file changed just before needs the digest of its bytes to be
  // remembered, and one that looks like the version held is told by it.
  const bool summing = look == stateCache::look::kCompare || stateCache::racy(seen);
  contentDigest sum;
  size_t done = 0;
  const DecodeProgress consumed = [&](size_t upto) {
    if (summing) sum.add(bytes.substr(done, upto - done));
    done = upto;
    view.DropBefore(upto);
  };
  if (look == stateCache::look::kCompare) {
    while (done < bytes.size()) consumed(std::min(done + kCompareStep, bytes.size()));
    ZUL_RETURN_IF_ERROR(view.CheckUnchanged());
    if (cache.sameBytes(sum.value())) {
      // Still the version held, built or only checked as it was.
      cache.remember(seen, sum.value(), cache.records());
      return readOutcome::kHeld;
    }
    sum = contentDigest();
    done = 0;
  }
  cache.forget();
  cache.setRecords(false);
  *out = S();
  auto decoded = keep ? decodeState(bytes, out, consumed) : checkState(bytes, out, consumed);
  // What the decoder read is trusted only if the file stayed as it was.
  ZUL_RETURN_IF_ERROR(view.CheckUnchanged());
  if (!decoded) return Fail(errors::Wrap(decoded.error(), shown + ": "));
  consumed(bytes.size());
  *st = seen;
  if (summing) *digest = sum.value();
  return readOutcome::kDecoded;
}

// Reads one state file: a missing file gives format 1 with empty maps; a
// present file must have format 1 and the required map. A file without
// "format" ({} or null among them) was not written by the library, and
// reading it as empty would let the next write wipe the heads or trust marks
// it may hold: it is refused, never overwritten.
template <class S, class Present>
Status loadState(const platform::Directory& dir, const std::string& name, stateCache& cache, S* out, bool keep,
                 Present present, const char* invalid) {
  struct stat st {};
  std::optional<size_t> digest;
  ZUL_ASSIGN_OR_RETURN(readOutcome got, readState(dir, name, cache, out, keep, &st, &digest));
  if (got == readOutcome::kHeld) return {};
  if (got == readOutcome::kMissing) {
    *out = S::Fresh();
    cache.setRecords(true);
    return {};
  }
  if (out->format != kStateFormat || !present(*out)) return Fail(invalid);
  cache.remember(st, digest, keep);
  return {};
}

// Whether a refresh keeps the records of a file: when the operation uses
// them, or when this handle kept them before.
bool keeps(Records uses, Records file, const stateCache& cache) {
  return (static_cast<unsigned>(uses) & static_cast<unsigned>(file)) != 0 || cache.records();
}

}  // namespace

Status Library::loadConfigState() {
  if (auto st = dir_.Lstat("config.json"); st && config_cache_.compare(*st) == stateCache::look::kHeld) return {};
  config_cache_.forget();
  ZUL_ASSIGN_OR_RETURN(storage::Config config, loadConfig(dir_, root_));
  if (auto st = dir_.Lstat("config.json")) config_cache_.remember(*st, std::nullopt);
  std::lock_guard<std::mutex> lk(config_mu_);
  config_ = std::move(config);
  return {};
}

Status Library::loadStates(bool rebuild, Records uses) {
  ZUL_RETURN_IF_ERROR(loadConfigState());
  ZUL_RETURN_IF_ERROR(loadState(
      dir_, indexName("heads.json"), heads_cache_, &heads_, keeps(uses, Records::kHeads, heads_cache_),
      [](const headState& s) { return s.heads_present; }, "unsupported or invalid heads.json"));
  ZUL_RETURN_IF_ERROR(loadState(
      dir_, indexName("locations.json"), locations_cache_, &locations_,
      keeps(uses, Records::kLocations, locations_cache_), [](const locationState& s) { return s.bindings_present; },
      "unsupported or invalid locations.json"));
  ZUL_RETURN_IF_ERROR(loadIdentities(keeps(uses, Records::kIdentities, identities_cache_)));
  return loadCatalogue(rebuild);
}

Status Library::loadIdentities(bool keep) {
  return loadState(
      dir_, identityName(), identities_cache_, &identities_, keep,
      [](const identityState& s) { return s.identities_present; }, "unsupported or invalid known.json");
}

Status Library::loadCatalogue(bool rebuild) {
  const std::string name = indexName("library.json");
  struct stat st {};
  std::optional<size_t> digest;
  auto got = readState(dir_, name, library_cache_, &library_, true, &st, &digest);
  if (got && *got == readOutcome::kHeld) return {};
  if (got && *got == readOutcome::kMissing) return rebuildCatalogue();
  if (got && negativeSize(library_)) got = Fail("invalid library.json: negative object size");
  if (!got) {
    if (!rebuild) return Fail(got.error());
    ZUL_RETURN_IF_ERROR(quarantine(dir_, name));
    return rebuildCatalogue();
  }
  if (library_.format == 0) {
    // A file without "format" was not written by the library: keep it aside
    // rather than overwrite what it holds.
    ZUL_RETURN_IF_ERROR(quarantine(dir_, name));
    return rebuildCatalogue();
  }
  if (library_.format != kStateFormat || !library_.objects_present)
    return Fail("unsupported or invalid library.json");
  library_cache_.remember(st, digest);
  return {};
}

Status Library::rebuildCatalogue() {
  // The scan adds to the identities and writes them: their records must be
  // the file's.
  ZUL_RETURN_IF_ERROR(loadIdentities(true));
  library_cache_.forget();
  identities_cache_.forget();  // the scan records the identities it meets
  library_ = libraryState();
  libraryState state = libraryState::Fresh();
  ZUL_RETURN_IF_ERROR(rebuildObjects(state));
  library_ = std::move(state);
  library_cache_.setRecords(true);
  return saveObjectState();
}

Status Library::rebuildObjects(libraryState& state) {
  state.objects.clear();
  // Only a regular file named <hash>.zul.png in the fan-out directory of its
  // hash, whose bytes hash to that name, is taken.
  return walkFiles(dir_, "objects/sha256", [&](const walkEntry& e) -> Status {
    if (!S_ISREG(e.st.st_mode) || !e.leaf.ends_with(kObjectSuffix)) return {};
    const std::string hash = e.leaf.substr(0, e.leaf.size() - kObjectSuffix.size());
    if (!validObjectHash(hash) || e.name != objectName(hash)) return {};
    ZUL_ASSIGN_OR_RETURN(std::string bytes, dir_.ReadPrefix(e.name, evaluation::kReadFileLimit));
    if (platform::Sha256Hex(bytes) != hash) return {};
    ZUL_ASSIGN_OR_RETURN(std::optional<Object> object, evaluate_(bytes, "recovered"));
    if (!object) return {};
    if (!object->public_key.empty())
      observeIdentity(identities_.identities, object->public_key, platform::Now());
    state.objects[hash] = std::move(*object);
    return {};
  });
}

}  // namespace zul::storage
