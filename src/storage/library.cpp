/*
 * Locates, opens and persists the library. Open resolves the directory to an absolute path and
 * vets it with openDataDirectory. Then, under the library lock, it loads the config, sweeps stale
 * temporaries and loads the state files. saveState writes each state file atomically with mode
 * 0600, streaming the encoded records while digesting them, and then remembers the file's stat and
 * digest in its cache. The config has its own mutex, so Config() can read it without the library
 * lock.
 */
#include "storage/library.h"

#include <fmt/format.h>

#include <cstdlib>

#include "platform/filepath.h"
#include "storage/data_directory.h"
#include "storage/errors.h"
#include "storage/state_codec.h"
#include "storage/state_files.h"
#include "storage/validate.h"

namespace zul::storage {
namespace {

// The per-user configuration directory: $XDG_CONFIG_HOME when set (it must
// be absolute), else $HOME/.config.
Result<std::string> userConfigDir() {
  // An empty $XDG_CONFIG_HOME counts as unset, but a set relative one is an error rather than a
  // fallback to $HOME.
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && *xdg != '\0') {
    if (!platform::IsAbsPath(xdg)) return Fail("path in $XDG_CONFIG_HOME is relative");
    return std::string(xdg);
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return Fail("neither $XDG_CONFIG_HOME nor $HOME are defined");
  return std::string(home) + "/.config";
}

}  // namespace

Result<std::string> DefaultDataDirectory(const std::string& explicit_dir) {
  // The precedence is the explicit argument, then $ZUL_DATA_DIR, then the config directory. For
  // example, with only HOME=/home/u set the result is /home/u/.config/zul.
  if (!explicit_dir.empty()) return platform::AbsPath(explicit_dir);
  const char* env = std::getenv("ZUL_DATA_DIR");
  if (env != nullptr && *env != '\0') return platform::AbsPath(env);
  auto dir = userConfigDir();
  if (!dir) return Fail(errors::Wrap(dir.error(), "locate user configuration directory: "));
  return platform::JoinPath({*dir, "zul"});
}

Result<std::shared_ptr<Library>> Open(const std::string& directory, ObjectEvaluator evaluate, Records keep) {
  ZUL_ASSIGN_OR_RETURN(std::string root, platform::AbsPath(directory));
  ZUL_ASSIGN_OR_RETURN(platform::Directory dir, openDataDirectory(root));
  // An empty evaluator is replaced by the default, so Open never stores an empty one.
  if (!evaluate) evaluate = defaultObjectEvaluator();
  std::shared_ptr<Library> lib(new Library(root, std::move(dir), std::move(evaluate)));
  // Temporaries are removed only while holding the library lock and before the states load; the
  // config is loaded first.
  ZUL_RETURN_IF_ERROR(lib->withLock(platform::Context(), [&]() -> Status {
    ZUL_RETURN_IF_ERROR(lib->loadConfigState());
    std::vector<std::string> removed;
    // "" is the root itself; only these three directories are swept.
    for (const char* sub : {"", "indexes", "identities"}) {
      ZUL_RETURN_IF_ERROR(removeStaleTemporaries(lib->dir_, sub, &removed));
    }
    {
      std::lock_guard<std::mutex> lk(lib->removed_mu_);
      lib->removed_ = std::move(removed);
    }
    return lib->loadStates(true, keep);
  }));
  return lib;
}

Library::Library(std::string root, platform::Directory dir, ObjectEvaluator evaluate)
    : root_(std::move(root)), dir_(std::move(dir)), evaluate_(std::move(evaluate)) {}

storage::Config Library::Config() const {
  std::lock_guard<std::mutex> lk(config_mu_);
  return config_;
}

Result<storage::Config> Library::CurrentConfig() {
  return withLock(platform::Context(), [&]() -> Result<storage::Config> {
    ZUL_RETURN_IF_ERROR(loadConfigState());
    return Config();
  });
}

Status Library::SaveConfig(const storage::Config& config) {
  // This check runs before the lock is taken: the config's data_directory must name this library's
  // root.
  if (config.data_directory != root_) return Fail(fmt::format("config data_directory must remain {}", root_));
  ZUL_RETURN_IF_ERROR(validateConfig(config));
  return withLock(platform::Context(), [&]() -> Status {
    config_cache_.forget();
    ZUL_RETURN_IF_ERROR(writeAtomicJSON(dir_, "config.json", config));
    // The cache is forgotten before the write and remembered afterwards with the new file's stat
    // and no digest; if the stat fails, it stays forgotten.
    if (auto st = dir_.Lstat("config.json")) config_cache_.remember(*st, std::nullopt);
    std::lock_guard<std::mutex> lk(config_mu_);
    config_ = config;
    return {};
  });
}

Status Library::UpdateConfig(const std::function<Status(storage::Config&)>& change) {
  return withLock(platform::Context(), [&]() -> Status {
    // The change applies to the config read from disk now, under the lock, rather than to config_,
    // so the file's current contents are what get changed.
    ZUL_ASSIGN_OR_RETURN(storage::Config config, loadConfig(dir_, root_));
    ZUL_RETURN_IF_ERROR(change(config));
    // These checks run after the callback, so a change can neither move the data directory nor
    // save an invalid config.
    if (config.data_directory != root_)
      return Fail(fmt::format("config data_directory must remain {}", root_));
    ZUL_RETURN_IF_ERROR(validateConfig(config));
    config_cache_.forget();
    ZUL_RETURN_IF_ERROR(writeAtomicJSON(dir_, "config.json", config));
    if (auto st = dir_.Lstat("config.json")) config_cache_.remember(*st, std::nullopt);
    std::lock_guard<std::mutex> lk(config_mu_);
    config_ = std::move(config);
    return {};
  });
}

std::vector<std::string> Library::RemovedTemporaries() const {
  std::lock_guard<std::mutex> lk(removed_mu_);
  return removed_;
}

std::string Library::objectPath(std::string_view hash) const { return dir_.Show(objectName(hash)); }

// A missing path, or an entry there that is not a regular file, gives NotFound; other stat errors
// pass through.
Result<struct stat> Library::ObjectFile(std::string_view hash) const {
  // The hash is validated first because it becomes part of a path.
  if (!validObjectHash(hash)) return Fail("invalid object hash");
  auto st = dir_.Lstat(objectName(hash));
  if (!st) {
    if (platform::IsNotExist(st.error())) return Fail(NotFound());
    return Fail(st.error());
  }
  if (!S_ISREG(st->st_mode)) return Fail(NotFound());
  return *st;
}

std::string Library::objectName(std::string_view hash) {
  // For example, hash ab12… maps to objects/sha256/ab/ab12….zul.png.
  return fmt::format("objects/sha256/{}/{}.zul.png", hash.substr(0, 2), hash);
}

std::string Library::indexName(std::string_view name) { return fmt::format("indexes/{}", name); }

std::string Library::identityName() { return "identities/known.json"; }

template <class S>
Status Library::saveState(const std::string& name, const S& state, stateCache& cache) {
  // Only records read from the file (or written to it) may replace it: a
  // file that was only checked would lose what it holds.
  if (!cache.records()) return Fail(fmt::format("{}: its records were not read before the write", dir_.Show(name)));
  cache.forget();
  // The text goes to the file as it is made: a catalogue's text is as large
  // as its file and need never stand whole beside the records.
  bool lossless = true;
  contentDigest digest;
  ZUL_RETURN_IF_ERROR(dir_.WriteAtomicFrom(
      name,
      [&](const platform::ByteSink& sink) -> Status {
        // Each encoded piece is added to the digest and then written, so the digest covers exactly
        // the bytes sent to the file.
        ZUL_ASSIGN_OR_RETURN(lossless, encodeState(state, [&](std::string_view piece) {
                               digest.add(piece);
                               return sink(piece);
                             }));
        return {};
      },
      0600));
  // Invalid UTF-8 in a text is written replaced, so the file would not read
  // back as the record: then the next refresh decodes it.
  if (!lossless) return {};
  // If the stat fails after a successful write, the cache stays forgotten.
  if (auto st = dir_.Lstat(name)) cache.remember(*st, digest.value());
  return {};
}

Status Library::saveCatalogue() { return saveState(indexName("library.json"), library_, library_cache_); }

// The catalogue is written before identities, and saveObjectAndHeadState writes heads last; a
// failure stops the later writes.
Status Library::saveObjectState() {
  ZUL_RETURN_IF_ERROR(saveCatalogue());
  return saveIdentities();
}

Status Library::saveObjectAndHeadState() {
  ZUL_RETURN_IF_ERROR(saveObjectState());
  return saveHeads();
}

Status Library::saveHeads() { return saveState(indexName("heads.json"), heads_, heads_cache_); }

Status Library::saveIdentities() { return saveState(identityName(), identities_, identities_cache_); }

Status Library::saveLocations(locationState next) {
  ZUL_RETURN_IF_ERROR(saveState(indexName("locations.json"), next, locations_cache_));
  // locations_ changes only after its file is written, so a failed save leaves the in-memory
  // locations as they were.
  locations_ = std::move(next);
  return {};
}

}  // namespace zul::storage
