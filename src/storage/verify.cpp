// The integrity check of the object store against the catalogue.
#include <optional>

#include "platform/digest.h"
#include "storage/data_directory.h"
#include "storage/library.h"
#include "storage/state_files.h"
#include "storage/validate.h"
#include "storage/walk.h"

namespace zul::storage {
namespace {

constexpr std::string_view kObjectSuffix = ".zul.png";

// The finding for one catalogued object, if any.
std::optional<Issue> checkObject(const std::string& hash, const Object& stored,
                                 const platform::Directory& dir, const std::string& name) {
  auto bytes = dir.ReadPrefix(name, kReadFileLimit);
  if (!bytes) return Issue{hash, "", std::string(kMissingObject), bytes.error().message()};
  if (platform::Sha256Hex(*bytes) != hash) return Issue{hash, "", std::string(kObjectHashMismatch), ""};
  auto cartridge = zul::Parse(*bytes);
  if (!cartridge) return Issue{hash, "", std::string(kInvalidObject), cartridge.error().message()};
  auto rebuilt = objectFromCartridge(*cartridge, stored.source);
  if (!rebuilt || rebuilt->manifest_sha256 != stored.manifest_sha256 || rebuilt->name != stored.name ||
      rebuilt->version != stored.version) {
    return Issue{hash, "", std::string(kIndexMismatch), ""};
  }
  return std::nullopt;
}

}  // namespace

Status Library::Verify(std::vector<Issue>* issues) {
  issues->clear();
  return withLock(platform::Context(), [&] {
    return refresh([&]() -> Status {
      for (const auto& [hash, stored] : library_.objects) {
        if (auto issue = checkObject(hash, stored, dir_, objectName(hash)))
          issues->push_back(std::move(*issue));
      }
      std::vector<std::string> removed;
      ZUL_RETURN_IF_ERROR(walkFiles(dir_, "objects/sha256", [&](const walkEntry& e) -> Status {
        // Under the lock every temporary is one a dead writer left.
        if (isTemporaryName(e.leaf) && S_ISREG(e.st.st_mode)) {
          ZUL_RETURN_IF_ERROR(dir_.Remove(e.name));
          removed.push_back(dir_.Show(e.name));
          return {};
        }
        std::string_view hash = e.leaf;
        if (hash.size() >= kObjectSuffix.size() && hash.ends_with(kObjectSuffix)) {
          hash.remove_suffix(kObjectSuffix.size());
        }
        if (validObjectHash(hash) && library_.objects.find(std::string(hash)) == library_.objects.end()) {
          issues->push_back(Issue{std::string(hash), dir_.Show(e.name), std::string(kUnindexedObject), ""});
        }
        return {};
      }));
      std::lock_guard<std::mutex> lk(removed_mu_);
      removed_.insert(removed_.end(), removed.begin(), removed.end());
      return Status{};
    });
  });
}

}  // namespace zul::storage
