// Domain bindings under trust on first use, and the sources of objects.
#include <fmt/format.h>

#include <algorithm>

#include "platform/time.h"
#include "storage/errors.h"
#include "storage/library.h"
#include "storage/state_files.h"
#include "storage/validate.h"

namespace zul::storage {
namespace {

// The limit on locally added locations per hash. AddHashSource checks it only before appending, so
// a list can reach exactly 8.
constexpr size_t kMaxHashSources = 8;

// The strings in order, each only at its first occurrence.
std::vector<std::string> uniqueStrings(const std::vector<std::string>& in) {
  std::vector<std::string> out;
  for (const std::string& s : in) {
    if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
  }
  return out;
}

}  // namespace

// There are three cases. An unknown domain needs accept_first_use. The same key keeps the stored
// accepted_at but must not go back in sequence. A different key needs accept_key_change and
// restarts accepted_at at now.
Status Library::AcceptBinding(bool accept_first_use, bool accept_key_change, storage::Binding binding) {
  return withLock(platform::Context(), [&] {
    return refresh([&]() -> Status {
      // One timestamp serves last_consulted, accepted_at and the identity observation, so all
      // three agree.
      const platform::Time now = platform::Now();
      binding.last_consulted = now;
      auto it = locations_.bindings.find(binding.domain);
      if (it == locations_.bindings.end()) {
        if (!accept_first_use) return Fail(TofuRequired());
        binding.accepted_at = now;
        // Seen in memory only; known.json is written by a later change.
        identities_cache_.forget();
        observeIdentity(identities_.identities, binding.public_key, now);
      } else if (it->second.public_key == binding.public_key) {
        const storage::Binding& stored = it->second;
        // For example, with stored sequence 5, incoming 4 is a rollback. Incoming 5 with a
        // different payload hash is a conflict. Incoming 5 with the same hash, or 6, is accepted.
        if (binding.sequence < stored.sequence) return Fail(IndexRollback());
        if (binding.sequence == stored.sequence && binding.payload_hash != stored.payload_hash) {
          return Fail(IndexConflict());
        }
        binding.accepted_at = stored.accepted_at;
      } else {
        if (!accept_key_change) {
          return Fail(errors::Wrap(DomainKeyChanged(), "",
                                   fmt::format(": {} changed from {} to {}", binding.domain,
                                               it->second.public_key, binding.public_key)));
        }
        binding.accepted_at = now;
      }
      // The change is built on a copy and handed to saveLocations, so no failing path above alters
      // locations_.
      locationState next = locations_;
      next.bindings[binding.domain] = binding;
      return saveLocations(std::move(next));
    });
  });
}

// A domain with no binding is not an error: it yields an empty optional. A found binding is
// returned as a copy.
Result<std::optional<storage::Binding>> Library::Binding(const std::string& domain) {
  return withLock(platform::Context(), [&] {
    return refresh([&]() -> Result<std::optional<storage::Binding>> {
      auto it = locations_.bindings.find(domain);
      if (it == locations_.bindings.end()) return std::optional<storage::Binding>();
      return std::optional<storage::Binding>(it->second);
    });
  });
}

// Both inputs are checked before taking the lock. Re-adding a location the hash already lists
// succeeds without writing, even when the list is full.
Status Library::AddHashSource(const std::string& hash, const std::string& location) {
  if (!validObjectHash(hash)) return Fail("invalid hash source");
  ZUL_RETURN_IF_ERROR(validateHTTPSURL(location));
  return withLock(platform::Context(), [&] {
    return refresh([&]() -> Status {
      if (auto it = locations_.hash_sources.find(hash); it != locations_.hash_sources.end()) {
        const std::vector<std::string>& list = it->second;
        if (std::find(list.begin(), list.end(), location) != list.end()) return {};
        if (list.size() >= kMaxHashSources) return Fail("too many sources for hash");
      }
      locationState next = locations_;
      next.hash_sources[hash].push_back(location);
      return saveLocations(std::move(next));
    });
  });
}

// Configured known_locations come first (their keys carry the "sha256:" prefix), then the locally
// added ones, with duplicates dropped. For example, config [x, y] and local [y, z] give [x, y, z].
Result<std::vector<std::string>> Library::SourcesForHash(const std::string& hash) {
  return withLock(platform::Context(), [&] {
    return refresh([&]() -> Result<std::vector<std::string>> {
      const storage::Config config = Config();
      std::vector<std::string> all;
      if (auto it = config.known_locations.find("sha256:" + hash); it != config.known_locations.end()) {
        all = it->second;
      }
      if (auto it = locations_.hash_sources.find(hash); it != locations_.hash_sources.end()) {
        all.insert(all.end(), it->second.begin(), it->second.end());
      }
      return uniqueStrings(all);
    });
  });
}

// Returns the domains, not URLs, whose binding has this public key. The sort runs after the locked
// section has returned.
Result<std::vector<std::string>> Library::SourcesForKey(const std::string& public_key) {
  auto domains = withLock(platform::Context(), [&] {
    return refresh([&]() -> Result<std::vector<std::string>> {
      std::vector<std::string> out;
      for (const auto& [domain, b] : locations_.bindings) {
        if (b.public_key == public_key) out.push_back(domain);
      }
      return out;
    });
  });
  if (!domains) return Fail(domains.error());
  std::sort(domains->begin(), domains->end());
  return std::move(*domains);
}

}  // namespace zul::storage
