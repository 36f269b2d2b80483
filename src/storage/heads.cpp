// The read operations on heads and editions, and the explicit choice of a
// first head.
#include <algorithm>

#include "platform/coded.h"
#include "storage/library.h"
#include "storage/state_files.h"

namespace zul::storage {

Result<std::optional<storage::Head>> Library::Head(const std::string& public_key, const std::string& name) {
  // Each read takes the library lock through withLock and runs its lookup inside refresh, so
  // heads_ is consulted only within both.
  return withLock(platform::Context(), [&] {
    return refresh([&]() -> Result<std::optional<storage::Head>> {
      const auto it = heads_.heads.find(publicationKey(public_key, name));
      if (it == heads_.heads.end()) return std::optional<storage::Head>();
      return std::optional<storage::Head>(it->second);
    });
  });
}

Result<std::vector<Object>> Library::Versions(const std::string& public_key, const std::string& name) {
  ZUL_ASSIGN_OR_RETURN(std::vector<Object> list, withLock(platform::Context(), [&] {
                         // Only Records::kCatalogue is requested, because this listing reads
                         // library_.objects alone.
                         return refresh(Records::kCatalogue, [&]() -> Result<std::vector<Object>> {
                           std::vector<Object> out;
                           for (const auto& [hash, o] : library_.objects) {
                             if (o.public_key == public_key && o.name == name) out.push_back(o);
                           }
                           return out;
                         });
                       }));
  // Sorting happens after the lock is released. Ties on version are broken by hash, so the order
  // is deterministic: two editions of version 3 come out in ascending hash order.
  std::sort(list.begin(), list.end(), [](const Object& a, const Object& b) {
    if (a.version != b.version) return a.version < b.version;
    return a.hash < b.hash;
  });
  return list;
}

Result<storage::Head> Library::ChooseHead(const std::string& public_key, const std::string& name,
                                          const std::string& hash) {
  return withLock(platform::Context(), [&] {
    return refresh([&]() -> Result<storage::Head> {
      const auto it = library_.objects.find(hash);
      // The chosen object must exist, belong to this publication and be verified; any miss gives
      // the same VERSION_UNAVAILABLE error.
      if (it == library_.objects.end() || it->second.public_key != public_key || it->second.name != name ||
          !it->second.verified) {
        return Fail(errors::WithCode(Code::kVersionUnavailable, "selected signed object is unavailable"));
      }
      const Object& chosen = it->second;
      // The choice is refused if any stored edition of the same version carries another canonical
      // manifest.
      for (const auto& [h, o] : library_.objects) {
        if (o.public_key == public_key && o.name == name && o.version == chosen.version &&
            o.manifest_sha256 != chosen.manifest_sha256) {
          return Fail(errors::WithCode(Code::kVersionConflict, "canonical manifests differ"));
        }
      }
      const std::string key = publicationKey(public_key, name);
      // An existing head is never replaced here. Choosing its version and manifest again returns
      // it unchanged, even when the chosen hash is another file; anything else is a conflict.
      if (const auto head = heads_.heads.find(key); head != heads_.heads.end()) {
        if (head->second.version == chosen.version &&
            head->second.manifest_sha256 == chosen.manifest_sha256) {
          return head->second;
        }
        return Fail(errors::WithCode(Code::kVersionConflict, "accepted head differs"));
      }
      storage::Head made;
      made.public_key = chosen.public_key;
      made.name = chosen.name;
      made.version = chosen.version;
      made.hash = chosen.hash;
      made.manifest_sha256 = chosen.manifest_sha256;
      // A first head above version 1 starts unverified, while version 1 or lower starts
      // continuous.
      made.chain_state = std::string(chosen.version > 1 ? kChainUnverified : kChainContinuous);
      heads_cache_.forget();
      heads_.heads[key] = made;
      ZUL_RETURN_IF_ERROR(saveHeads());
      return made;
    });
  });
}

}  // namespace zul::storage
