// Loading the state files, and the quarantine and rebuild of a damaged or
// missing catalogue.
#include <cerrno>
#include <cstdio>

#include <chrono>

#include <fmt/format.h>

#include "platform/digest.h"
#include "platform/fs.h"
#include "platform/time.h"
#include "storage/library.h"
#include "storage/state_files.h"
#include "storage/validate.h"
#include "storage/walk.h"

namespace zul::storage {
namespace {

constexpr std::string_view kObjectSuffix = ".zul.png";

// Reads one state file into a fresh record: a missing file or one without
// "format" gives format 1 with empty maps; then the format must be 1 and
// the required map present.
template <class S, class Present>
Status loadState(const std::string& path, stateCache<S>& cache, S* out, Present present, const char* invalid) {
  S state;
  bool missing = false;
  ZUL_RETURN_IF_ERROR(cache.load(path, &state, &missing));
  if (state.format == 0) state = S::Fresh();
  if (state.format != kStateFormat || !present(state)) return Fail(invalid);
  *out = std::move(state);
  return {};
}

// "20261213T002605.040000000Z": the quarantine stamp of a time.
std::string quarantineStamp(platform::Time t) {
  const auto day = std::chrono::floor<std::chrono::days>(t);
  const std::chrono::year_month_day ymd{day};
  const auto secs = std::chrono::floor<std::chrono::seconds>(t - day);
  const std::chrono::hh_mm_ss hms{secs};
  const auto nanos = (t - day - secs).count();
  return fmt::format("{:04d}{:02d}{:02d}T{:02d}{:02d}{:02d}.{:09d}Z", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hms.hours().count(),
                     hms.minutes().count(), hms.seconds().count(), nanos);
}

// Moves a damaged catalogue aside, beside itself. A file that is already
// gone is no failure.
Status quarantine(const std::string& path) {
  const std::string aside = path + ".corrupt-" + quarantineStamp(platform::Now());
  if (std::rename(path.c_str(), aside.c_str()) != 0 && errno != ENOENT) {
    return Fail(errors::Wrap(platform::PathFailure("rename", path + " " + aside, errno),
                             "quarantine corrupt library index: "));
  }
  return {};
}

}  // namespace

Status Library::loadStates(bool rebuild) {
  ZUL_RETURN_IF_ERROR(loadState(indexPath("heads.json"), heads_cache_, &heads_,
                                [](const headState& s) { return s.heads_present; }, "unsupported or invalid heads.json"));
  ZUL_RETURN_IF_ERROR(loadState(indexPath("locations.json"), locations_cache_, &locations_,
                                [](const locationState& s) { return s.bindings_present; },
                                "unsupported or invalid locations.json"));
  ZUL_RETURN_IF_ERROR(loadState(identityPath(), identities_cache_, &identities_,
                                [](const identityState& s) { return s.identities_present; },
                                "unsupported or invalid known.json"));
  return loadCatalogue(rebuild);
}

Status Library::loadCatalogue(bool rebuild) {
  const std::string path = indexPath("library.json");
  libraryState state;
  bool missing = false;
  Status st = library_cache_.load(path, &state, &missing);
  if (missing) return rebuildCatalogue();
  if (!st) {
    if (!rebuild) return st;
    ZUL_RETURN_IF_ERROR(quarantine(path));
    return rebuildCatalogue();
  }
  if (state.format == 0) {
    // A file without "format" was not written by the library: keep it aside
    // rather than overwrite what it holds.
    ZUL_RETURN_IF_ERROR(quarantine(path));
    return rebuildCatalogue();
  }
  if (state.format != kStateFormat || !state.objects_present) return Fail("unsupported or invalid library.json");
  library_ = std::move(state);
  return {};
}

Status Library::rebuildCatalogue() {
  libraryState state = libraryState::Fresh();
  ZUL_RETURN_IF_ERROR(rebuildObjects(state));
  library_ = std::move(state);
  return saveObjectState();
}

Status Library::rebuildObjects(libraryState& state) {
  state.objects.clear();
  return walkFiles(root_ + "/objects/sha256", [&](const std::string& path, const std::string& name) -> Status {
    std::string_view hash = name;
    if (hash.size() >= kObjectSuffix.size() && hash.substr(hash.size() - kObjectSuffix.size()) == kObjectSuffix) {
      hash.remove_suffix(kObjectSuffix.size());
    }
    if (!validObjectHash(hash)) return {};
    ZUL_ASSIGN_OR_RETURN(std::string bytes, readFile(path));
    if (platform::Sha256Hex(bytes) != hash) return {};
    ZUL_ASSIGN_OR_RETURN(std::optional<Object> object, evaluate_(bytes, "recovered"));
    if (!object) return {};
    if (!object->public_key.empty()) observeIdentity(identities_.identities, object->public_key, platform::Now());
    state.objects[std::string(hash)] = std::move(*object);
    return {};
  });
}

}  // namespace zul::storage
