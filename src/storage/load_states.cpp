// Loading the state files, and the quarantine and rebuild of a damaged or
// missing catalogue.
#include <fmt/format.h>

#include "platform/digest.h"
#include "platform/fs.h"
#include "platform/time.h"
#include "storage/data_directory.h"
#include "storage/library.h"
#include "storage/state_files.h"
#include "storage/validate.h"
#include "storage/walk.h"

namespace zul::storage {
namespace {

constexpr std::string_view kObjectSuffix = ".zul.png";

// Reads one state file into a fresh record: a missing file gives format 1
// with empty maps; a present file must have format 1 and the required map.
// A file without "format" ({} or null among them) was not written by the
// library, and reading it as empty would let the next write wipe the heads
// or trust marks it may hold: it is refused, never overwritten.
template <class S, class Present>
Status loadState(const platform::Directory& dir, const std::string& name, stateCache<S>& cache, S* out,
                 Present present, const char* invalid) {
  ZUL_ASSIGN_OR_RETURN(const S* state, cache.load(dir, name));
  if (state == nullptr) {
    *out = S::Fresh();
    return {};
  }
  if (state->format != kStateFormat || !present(*state)) return Fail(invalid);
  assignState(*out, *state);
  return {};
}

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

}  // namespace

Status Library::loadStates(bool rebuild) {
  ZUL_RETURN_IF_ERROR(loadState(
      dir_, indexName("heads.json"), heads_cache_, &heads_,
      [](const headState& s) { return s.heads_present; }, "unsupported or invalid heads.json"));
  ZUL_RETURN_IF_ERROR(loadState(
      dir_, indexName("locations.json"), locations_cache_, &locations_,
      [](const locationState& s) { return s.bindings_present; }, "unsupported or invalid locations.json"));
  ZUL_RETURN_IF_ERROR(loadState(
      dir_, identityName(), identities_cache_, &identities_,
      [](const identityState& s) { return s.identities_present; }, "unsupported or invalid known.json"));
  return loadCatalogue(rebuild);
}

Status Library::loadCatalogue(bool rebuild) {
  const std::string name = indexName("library.json");
  auto loaded = library_cache_.load(dir_, name);
  if (loaded && *loaded == nullptr) return rebuildCatalogue();
  if (loaded && negativeSize(**loaded)) {
    library_cache_.forget();
    loaded = Fail("invalid library.json: negative object size");
  }
  if (!loaded) {
    if (!rebuild) return Fail(loaded.error());
    ZUL_RETURN_IF_ERROR(quarantine(dir_, name));
    return rebuildCatalogue();
  }
  const libraryState& state = **loaded;
  if (state.format == 0) {
    // A file without "format" was not written by the library: keep it aside
    // rather than overwrite what it holds.
    ZUL_RETURN_IF_ERROR(quarantine(dir_, name));
    return rebuildCatalogue();
  }
  if (state.format != kStateFormat || !state.objects_present)
    return Fail("unsupported or invalid library.json");
  assignState(library_, state);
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
  // Only a regular file named <hash>.zul.png in the fan-out directory of its
  // hash, whose bytes hash to that name, is taken.
  return walkFiles(dir_, "objects/sha256", [&](const walkEntry& e) -> Status {
    if (!S_ISREG(e.st.st_mode) || !e.leaf.ends_with(kObjectSuffix)) return {};
    const std::string hash = e.leaf.substr(0, e.leaf.size() - kObjectSuffix.size());
    if (!validObjectHash(hash) || e.name != objectName(hash)) return {};
    ZUL_ASSIGN_OR_RETURN(std::string bytes, dir_.ReadPrefix(e.name, kReadFileLimit));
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
