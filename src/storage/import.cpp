// Import: evaluation, the caller's expectations, the storage limit, the
// object write, the catalogue record and the head decision.
#include <fmt/format.h>
#include <sys/stat.h>

#include <optional>

#include "platform/time.h"
#include "storage/data_directory.h"
#include "storage/errors.h"
#include "storage/library.h"
#include "storage/state_files.h"

namespace zul::storage {
namespace {

using platform::Member;

// What the head decision of a signed edition came to.
struct Decision {
  Disposition disposition;
  std::optional<Head> new_head;  // set when the edition becomes the head
  bool conflict = false;         // the edition is recorded as a conflict
};

Head headFrom(const Object& o, std::string_view chain_state) {
  Head h;
  h.public_key = o.public_key;
  h.name = o.name;
  h.version = o.version;
  h.hash = o.hash;
  h.manifest_sha256 = o.manifest_sha256;
  h.chain_state = std::string(chain_state);
  return h;
}

// Another stored edition of the publication with the same version and
// another canonical manifest.
bool clashesWithStored(const libraryState& catalogue, const Object& o) {
  // The object itself is skipped by hash, so an edition already in the catalogue never clashes
  // with its own record.
  for (const auto& [hash, other] : catalogue.objects) {
    if (hash != o.hash && other.public_key == o.public_key && other.name == o.name &&
        other.version == o.version && other.manifest_sha256 != o.manifest_sha256) {
      return true;
    }
  }
  return false;
}

Decision decideWithoutHead(const libraryState& catalogue, const Object& o) {
  // Without a head, a clash is recorded as a conflict and no head is made; otherwise the edition
  // becomes the first head, continuous only at version 1 or below.
  if (clashesWithStored(catalogue, o)) return {std::string(kVersionConflict), std::nullopt, true};
  return {std::string(kAcceptedHead), headFrom(o, o.version <= 1 ? kChainContinuous : kChainUnverified),
          false};
}

Decision decideAgainstHead(const Head& head, const Object& o, bool accept_unverified) {
  // Cases are tried in order. An older version is a rollback; the same version compares canonical
  // manifests and then file hashes; a later version is judged by its chain link.
  if (o.version < head.version) return {std::string(kRollback), std::nullopt, false};
  if (o.version == head.version) {
    if (o.manifest_sha256 != head.manifest_sha256) return {std::string(kVersionConflict), std::nullopt, true};
    // The same manifest and the same hash is the head's own file (IDEMPOTENT); the same manifest
    // in other bytes is EQUIVALENT_EDITION.
    return {std::string(o.hash == head.hash ? kIdempotent : kEquivalentEdition), std::nullopt, false};
  }
  const bool next = o.version == head.version + 1;
  // The link must be "sha256:" followed by exactly the head's hash; a bare hash does not match.
  const bool names_head = o.previous_release == "sha256:" + head.hash;
  // A linked next version inherits the head's chain state, but a head in the conflict state never
  // takes a successor this way.
  if (next && names_head && head.chain_state != kChainConflict) {
    return {std::string(kAcceptedHead), headFrom(o, head.chain_state), false};
  }
  // With the head at version 4: version 5 naming another file is BRANCH_CONFLICT. Version 5 naming
  // the head while the head is in conflict, or a jump to version 7, is UNVERIFIED_CHAIN.
  const bool branch = next && !names_head;
  Decision d{std::string(branch ? kBranchConflict : kUnverifiedChain), std::nullopt, false};
  // Only on request does such an edition still become head: a branch sets the chain state to
  // conflict, and any other case sets it to unverified.
  if (accept_unverified) d.new_head = headFrom(o, branch ? kChainConflict : kChainUnverified);
  return d;
}

// The caller's expectations, in their fixed order.
Status checkExpectations(const evaluation::Cartridge& c, const ImportOptions& options) {
  const manifest::Manifest& m = c.manifest;
  // The first failing check decides the error, in the order hash, remote signature, key, name,
  // version.
  if (!options.expected_hash.empty()) {
    std::string_view want = options.expected_hash;
    // A "sha256:" prefix is stripped before comparing, so "sha256:<h>" and bare <h> both match;
    // the message repeats the caller's form.
    if (want.size() > 6 && want.substr(0, 7) == "sha256:") want.remove_prefix(7);
    if (want != c.report.h_png) {
      return Fail(
          fmt::format("OBJECT_HASH_MISMATCH: expected {}, got {}", options.expected_hash, c.report.h_png));
    }
  }
  // A remote cartridge without a public key is refused with the UNSIGNED_REMOTE kind, while a
  // local unsigned one passes.
  if (options.remote && m.public_key.empty()) return Fail(UnsignedRemote());
  if (!options.expected_key.empty() && options.expected_key != m.public_key) {
    return Fail("IDENTITY_MISMATCH: unexpected cartridge author");
  }
  if (!options.expected_name.empty() && options.expected_name != m.name) {
    return Fail("IDENTITY_MISMATCH: unexpected publication name");
  }
  // Zero means no expectation, so version 0 can never be required.
  if (options.expected_version != 0 && options.expected_version != m.version) {
    return Fail(
        fmt::format("VERSION_UNAVAILABLE: expected version {}, got {}", options.expected_version, m.version));
  }
  return {};
}

}  // namespace

const platform::JsonRecord<ImportResult>& ImportResult::JsonForm() {
  static const platform::JsonRecord<ImportResult> form("ImportResult",
                                                       {
                                                           Member("object", &ImportResult::object),
                                                           Member("disposition", &ImportResult::disposition),
                                                           Member("head", &ImportResult::head),
                                                       });
  return form;
}

Result<ImportResult> Library::Import(const platform::Context& ctx, std::string_view bytes,
                                     const ImportOptions& options) {
  return withLock(ctx, [&] {
    return refresh([&]() -> Result<ImportResult> {
      bool heads_changed = false;
      // importLocked changes only memory and the object file; the state files are written here,
      // and heads.json only when a head moved.
      ZUL_ASSIGN_OR_RETURN(ImportResult result, importLocked(bytes, options, &heads_changed));
      ZUL_RETURN_IF_ERROR(heads_changed ? saveObjectAndHeadState() : saveObjectState());
      return result;
    });
  });
}

std::vector<Result<ImportResult>> Library::ImportBatch(const platform::Context& ctx,
                                                       const std::vector<ImportItem>& items) {
  std::vector<Result<ImportResult>> results;
  results.reserve(items.size());
  auto st = withLock(ctx, [&] {
    return refresh([&]() -> Status {
      bool heads_changed = false;
      bool stored = false;
      // Items are imported in order under one lock and one refresh, so later items see the
      // catalogue and heads as changed by earlier ones. A failing item does not stop the rest.
      for (const ImportItem& item : items) {
        bool moved = false;
        results.push_back(importLocked(item.bytes, item.options, &moved));
        heads_changed = heads_changed || moved;
        stored = stored || results.back().has_value();
      }
      // If no item succeeded, no item reached the catalogue, so no state file is written.
      if (!stored) return {};
      return heads_changed ? saveObjectAndHeadState() : saveObjectState();
    });
  });
  if (!st) {
    // If the lock, the refresh or the final save fails, every item reports that error, including
    // items already imported in memory.
    results.assign(items.size(), Result<ImportResult>(Fail(st.error())));
  }
  return results;
}

Result<ImportResult> Library::importLocked(std::string_view bytes, const ImportOptions& options,
                                           bool* heads_changed) {
  *heads_changed = false;
  // Unlike the ObjectEvaluator, a parse failure is returned as an error here.
  auto parsed = evaluation::Parse(bytes);
  if (!parsed) return Fail(parsed.error());
  const evaluation::Cartridge& cartridge = *parsed;
  ZUL_RETURN_IF_ERROR(checkExpectations(cartridge, options));
  ZUL_ASSIGN_OR_RETURN(Object object, objectFromCartridge(cartridge, options.source));
  const std::string& hash = object.hash;
  // The limit is checked before any write, so an import over the limit leaves no object file.
  ZUL_RETURN_IF_ERROR(checkStorageLimit(hash, object.size));
  // The file is written before the record is added, so a catalogue entry is never added without
  // its file being written first.
  ZUL_RETURN_IF_ERROR(storeObject(hash, bytes));
  library_cache_.forget();
  library_.objects[hash] = object;

  ImportResult result{object, std::string(kIdempotent), {}};
  // An unsigned cartridge stops here as IDEMPOTENT: no identity is observed and no head decision
  // is made.
  if (object.public_key.empty()) return result;
  identities_cache_.forget();
  observeIdentity(identities_.identities, object.public_key, platform::Now());
  const std::string key = publicationKey(object.public_key, object.name);
  // result.head starts as the current head, with empty members when there is none, and is replaced
  // only if the edition is promoted.
  const auto found = heads_.heads.find(key);
  const storage::Head* head = found == heads_.heads.end() ? nullptr : &found->second;
  if (head != nullptr) result.head = *head;

  Decision d;
  // evidence_only skips the decision entirely, so it never records a conflict or moves a head.
  if (options.evidence_only) {
    d.disposition = std::string(kEvidenceOnly);
  } else if (head == nullptr) {
    d = decideWithoutHead(library_, object);
  } else {
    d = decideAgainstHead(*head, object, options.accept_unverified_chain);
  }
  // A conflict is recorded whether or not a head results.
  if (d.conflict) recordConflict(object);
  if (!d.new_head) {
    result.disposition = std::move(d.disposition);
    return result;
  }
  heads_cache_.forget();
  heads_.heads[key] = *d.new_head;
  *heads_changed = true;
  // Whatever decision text led here, even BRANCH_CONFLICT accepted on request, a promotion reports
  // ACCEPTED_HEAD.
  result.disposition = std::string(kAcceptedHead);
  result.head = *d.new_head;
  return result;
}

Status Library::checkStorageLimit(const std::string& hash, int64_t size) const {
  int64_t limit = 0;
  {
    std::lock_guard<std::mutex> lk(config_mu_);
    limit = config_.storage_limit;
  }
  // A limit of 0 disables the check.
  if (limit == 0) return {};
  // If a regular file of exactly this size already sits at the object's name, the write adds
  // nothing and the limit is not applied.
  if (auto st = dir_.Lstat(objectName(hash)); st && S_ISREG(st->st_mode) && st->st_size == size) return {};
  // The total is the new size plus every catalogued size, including this object's own entry if it
  // is already catalogued. For example, a limit of 1000 with 900 catalogued and 200 new gives 1100
  // and fails.
  int64_t total = size;
  bool over = false;
  for (const auto& [h, o] : library_.objects) {
    // A catalogue is read from a file; a sum that overflows is over any limit.
    if (!addSize(&total, o.size)) {
      over = true;
      break;
    }
  }
  if (over || total > limit) {
    return Fail(errors::Wrap(StorageLimit(), "", fmt::format(": configured limit is {} bytes", limit)));
  }
  return {};
}

Status Library::storeObject(const std::string& hash, std::string_view bytes) {
  const std::string name = objectName(hash);
  // The parent is the two-character fan-out directory (objects/sha256/ab for hash ab12…), created
  // and checked like the layout directories.
  ZUL_RETURN_IF_ERROR(makeDataDirs(dir_, name.substr(0, name.rfind('/'))));
  auto st = writeObjectNew(dir_, name, bytes);
  if (st || !errors::Is(st.error(), DifferentBytes())) return st;
  // bytes hash to the name, so other bytes there do not: that file is not
  // this object (a damaged copy, or something planted) and must not block
  // the repair. It is kept aside, as a damaged catalogue is.
  ZUL_RETURN_IF_ERROR(setAside(dir_, name));
  // There is only one retry: if the second write fails too, that error is returned.
  return writeObjectNew(dir_, name, bytes);
}

void Library::recordConflict(const Object& object) {
  // There is one conflict entry per hash, so re-importing a conflicting edition keeps its first
  // observed_at.
  for (const Conflict& c : library_.conflicts) {
    if (c.hash == object.hash) return;
  }
  Conflict c;
  c.public_key = object.public_key;
  c.name = object.name;
  c.version = object.version;
  c.hash = object.hash;
  c.manifest_sha256 = object.manifest_sha256;
  c.observed_at = platform::Now();
  library_.conflicts.push_back(std::move(c));
}

}  // namespace zul::storage
