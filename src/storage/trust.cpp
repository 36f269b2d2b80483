// Identities seen and the user's explicit trust marks.
#include <algorithm>

#include "identity/key_id.h"
#include "platform/time.h"
#include "storage/library.h"
#include "storage/state_files.h"

namespace zul::storage {

// A key that DecodePublicKey rejects fails with its error before the lock is taken, so nothing is
// read or written for it; otherwise refresh reloads the identities record under the lock and runs
// the body on it.
Status Library::SetTrusted(const std::string& public_key, bool trusted) {
  if (auto key = identity::DecodePublicKey(public_key); !key) return Fail(key.error());
  return withLock(platform::Context(), [&] {
    return refresh(Records::kIdentities, [&]() -> Status {
      identities_cache_.forget();
      // The key is recorded as seen now before the mark is set; operator[] on the next line finds
      // or creates its entry.
      observeIdentity(identities_.identities, public_key, platform::Now());
      identities_.identities[public_key].trusted = trusted;
      return saveIdentities();
    });
  });
}

// An unknown key is reported as untrusted, not as an error.
Result<bool> Library::IsTrusted(const std::string& public_key) {
  return withLock(platform::Context(), [&] {
    return refresh(Records::kIdentities, [&]() -> Result<bool> {
      auto it = identities_.identities.find(public_key);
      return it != identities_.identities.end() && it->second.trusted;
    });
  });
}

Result<std::vector<Identity>> Library::Identities() {
  ZUL_ASSIGN_OR_RETURN(std::vector<Identity> list, withLock(platform::Context(), [&] {
                         return refresh(Records::kIdentities, [&]() -> Result<std::vector<Identity>> {
                           std::vector<Identity> copy;
                           copy.reserve(identities_.identities.size());
                           for (const auto& [key, id] : identities_.identities) copy.push_back(id);
                           return copy;
                         });
                       }));
  // Sorting by public_key runs on the copy after the lock is released.
  std::sort(list.begin(), list.end(),
            [](const Identity& a, const Identity& b) { return a.public_key < b.public_key; });
  return list;
}

}  // namespace zul::storage
