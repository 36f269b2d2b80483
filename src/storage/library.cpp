#include "storage/library.h"

#include <fmt/format.h>

#include <cstdlib>

#include "platform/filepath.h"
#include "storage/state_files.h"

namespace zul::storage {
namespace {

// The per-user configuration directory: $XDG_CONFIG_HOME when set (it must
// be absolute), else $HOME/.config.
Result<std::string> userConfigDir() {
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
  if (!explicit_dir.empty()) return platform::AbsPath(explicit_dir);
  const char* env = std::getenv("ZUL_DATA_DIR");
  if (env != nullptr && *env != '\0') return platform::AbsPath(env);
  auto dir = userConfigDir();
  if (!dir) return Fail(errors::Wrap(dir.error(), "locate user configuration directory: "));
  return platform::JoinPath({*dir, "zul"});
}

Result<std::shared_ptr<Library>> Open(const std::string& directory, ObjectEvaluator evaluate) {
  ZUL_ASSIGN_OR_RETURN(std::string root, platform::AbsPath(directory));
  for (const char* sub : {"", "/objects/sha256", "/indexes", "/identities", "/keys"}) {
    ZUL_RETURN_IF_ERROR(makeDirs(root + sub));
  }
  ZUL_ASSIGN_OR_RETURN(Config config, loadConfig(root));
  if (!evaluate) evaluate = defaultObjectEvaluator();
  std::shared_ptr<Library> lib(new Library(root, std::move(config), std::move(evaluate)));
  ZUL_RETURN_IF_ERROR(lib->withLock(platform::Context(), [&] { return lib->loadStates(true); }));
  return lib;
}

Library::Library(std::string root, storage::Config config, ObjectEvaluator evaluate)
    : root_(std::move(root)), config_(std::move(config)), evaluate_(std::move(evaluate)) {}

storage::Config Library::Config() const {
  std::lock_guard<std::mutex> lk(config_mu_);
  return config_;
}

Status Library::SaveConfig(const storage::Config& config) {
  if (config.data_directory != root_) return Fail(fmt::format("config data_directory must remain {}", root_));
  ZUL_RETURN_IF_ERROR(validateConfig(config));
  return withLock(platform::Context(), [&]() -> Status {
    ZUL_RETURN_IF_ERROR(writeAtomicJSON(root_ + "/config.json", config));
    std::lock_guard<std::mutex> lk(config_mu_);
    config_ = config;
    return {};
  });
}

std::string Library::objectPath(std::string_view hash) const {
  return fmt::format("{}/objects/sha256/{}/{}.zul.png", root_, hash.substr(0, 2), hash);
}

std::string Library::indexPath(std::string_view name) const {
  return fmt::format("{}/indexes/{}", root_, name);
}

std::string Library::identityPath() const { return root_ + "/identities/known.json"; }

Status Library::saveObjectState() {
  const std::string catalogue = indexPath("library.json");
  const std::string& text = catalogue_encoder_.encode(library_);
  ZUL_RETURN_IF_ERROR(writeAtomic(catalogue, text, 0600));
  if (catalogue_encoder_.lossless()) {
    library_cache_.stored(text, library_);
  } else {
    library_cache_.forget();
  }
  return writeAtomicJSON(identityPath(), identities_);
}

Status Library::saveObjectAndHeadState() {
  ZUL_RETURN_IF_ERROR(saveObjectState());
  return writeAtomicJSON(indexPath("heads.json"), heads_);
}

}  // namespace zul::storage
