// The integrity check of the object store against the catalogue.
#include <optional>

#include "platform/digest.h"
#include "storage/library.h"
#include "storage/state_files.h"
#include "storage/validate.h"
#include "storage/walk.h"

namespace zul::storage {
namespace {

constexpr std::string_view kObjectSuffix = ".zul.png";

// The finding for one catalogued object, if any.
std::optional<Issue> checkObject(const std::string& hash, const Object& stored, const std::string& path) {
  auto bytes = readFile(path);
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
        if (auto issue = checkObject(hash, stored, objectPath(hash))) issues->push_back(std::move(*issue));
      }
      return walkFiles(
          root_ + "/objects/sha256", [&](const std::string& path, const std::string& name) -> Status {
            std::string_view hash = name;
            if (hash.size() >= kObjectSuffix.size() && hash.ends_with(kObjectSuffix)) {
              hash.remove_suffix(kObjectSuffix.size());
            }
            if (validObjectHash(hash) && library_.objects.find(std::string(hash)) == library_.objects.end()) {
              issues->push_back(Issue{std::string(hash), path, std::string(kUnindexedObject), ""});
            }
            return {};
          });
    });
  });
}

}  // namespace zul::storage
