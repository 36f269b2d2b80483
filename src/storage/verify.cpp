// The integrity check of the object store against the catalogue.
#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <thread>

#include "platform/digest.h"
#include "storage/data_directory.h"
#include "storage/library.h"
#include "storage/state_files.h"
#include "storage/validate.h"
#include "storage/walk.h"

namespace zul::storage {
namespace {

constexpr std::string_view kObjectSuffix = ".zul.png";

// The finding for one catalogued object, if any. The file is read once and
// hashed once: a cartridge that evaluates carries its own hash.
std::optional<Issue> checkObject(const std::string& hash, const Object& stored,
                                 const platform::Directory& dir, const std::string& name) {
  // Reads at most evaluation::kReadFileLimit bytes; a read that fails reports kMissingObject with
  // the read error's message.
  auto bytes = dir.ReadPrefix(name, evaluation::kReadFileLimit);
  if (!bytes) return Issue{hash, "", std::string(kMissingObject), bytes.error().message()};
  auto cartridge = evaluation::Parse(*bytes);
  if (!cartridge) {
    // Bytes that do not parse are hashed, so a file whose content differs from its hash is
    // reported as a mismatch rather than as invalid.
    if (platform::Sha256Hex(*bytes) != hash) return Issue{hash, "", std::string(kObjectHashMismatch), ""};
    return Issue{hash, "", std::string(kInvalidObject), cartridge.error().message()};
  }
  // A parsed cartridge is compared by the h_png it reports, with no second hash.
  if (cartridge->report.h_png != hash) return Issue{hash, "", std::string(kObjectHashMismatch), ""};
  // A failed rebuild, or any difference in manifest hash, name or version from the stored entry,
  // is reported as kIndexMismatch.
  auto rebuilt = objectFromCartridge(*cartridge, stored.source);
  if (!rebuilt || rebuilt->manifest_sha256 != stored.manifest_sha256 || rebuilt->name != stored.name ||
      rebuilt->version != stored.version) {
    return Issue{hash, "", std::string(kIndexMismatch), ""};
  }
  return std::nullopt;
}

// Checks every catalogued object on all cores; the findings come out in
// catalogue order whatever order the checks finish in.
std::vector<Issue> checkObjects(const libraryState& catalogue, const platform::Directory& dir,
                                const std::function<std::string(std::string_view)>& nameOf) {
  std::vector<const std::pair<const std::string, Object>*> entries;
  entries.reserve(catalogue.objects.size());
  for (const auto& entry : catalogue.objects) entries.push_back(&entry);
  // Each slot is written only by the thread that drew its index from next, so no lock guards
  // found.
  std::vector<std::optional<Issue>> found(entries.size());
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i = next++; i < entries.size(); i = next++) {
      found[i] = checkObject(entries[i]->first, entries[i]->second, dir, nameOf(entries[i]->first));
    }
  };
  // hardware_concurrency may return 0; the clamp gives 1 to 8 workers, so 0 gives 1 and 16 cores
  // give 8.
  const size_t workers = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
  std::vector<std::thread> threads;
  // The calling thread is one of the workers, so at most workers - 1 threads start and never more
  // than entries - 1: 3 entries on 8 cores start 2.
  for (size_t t = 1; t < workers && t < entries.size(); t++) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();
  std::vector<Issue> issues;
  // Reading found by index keeps the findings in catalogue order.
  for (std::optional<Issue>& issue : found) {
    if (issue) issues.push_back(std::move(*issue));
  }
  return issues;
}

}  // namespace

Status Library::Verify(std::vector<Issue>* issues) {
  // If the walk fails, findings already appended stay in issues.
  issues->clear();
  return withLock(platform::Context(), [&] {
    return refresh(Records::kCatalogue, [&]() -> Status {
      *issues = checkObjects(library_, dir_, [](std::string_view hash) { return objectName(hash); });
      std::vector<std::string> removed;
      ZUL_RETURN_IF_ERROR(walkFiles(dir_, "objects/sha256", [&](const walkEntry& e) -> Status {
        // Under the lock every temporary is one a dead writer left.
        if (isTemporaryName(e.leaf) && S_ISREG(e.st.st_mode)) {
          ZUL_RETURN_IF_ERROR(dir_.Remove(e.name));
          removed.push_back(dir_.Show(e.name));
          return {};
        }
        // Reached by every entry not removed above, including a temporary name that is not a
        // regular file.
        std::string_view hash = e.leaf;
        if (hash.size() >= kObjectSuffix.size() && hash.ends_with(kObjectSuffix)) {
          hash.remove_suffix(kObjectSuffix.size());
        }
        // Only leaves that, once the suffix is stripped, are valid hashes absent from the
        // catalogue are reported; other stray files are passed over.
        if (validObjectHash(hash) && library_.objects.find(std::string(hash)) == library_.objects.end()) {
          issues->push_back(Issue{std::string(hash), dir_.Show(e.name), std::string(kUnindexedObject), ""});
        }
        return {};
      }));
      // removed_ is appended to under removed_mu_, and only after the walk finished without error.
      std::lock_guard<std::mutex> lk(removed_mu_);
      removed_.insert(removed_.end(), removed.begin(), removed.end());
      return Status{};
    });
  });
}

}  // namespace zul::storage
