// What an import is asked to do and what it did.
#ifndef ZUL_STORAGE_IMPORT_H_
#define ZUL_STORAGE_IMPORT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/json_record.h"
#include "storage/records.h"

namespace zul::storage {

// The outcome of an import, as its text code.
using Disposition = std::string;

// An unsigned cartridge was stored, or a signed one is the head's very
// edition (same version, canonical manifest and hash).
inline constexpr std::string_view kIdempotent = "IDEMPOTENT";
// A signed edition older than the head; stored, head unchanged.
inline constexpr std::string_view kRollback = "ROLLBACK";
// The head's version and canonical manifest in other file bytes; stored,
// head unchanged.
inline constexpr std::string_view kEquivalentEdition = "EQUIVALENT_EDITION";
// The version of the head (or, without a head, of another stored edition)
// with another canonical manifest; stored and recorded as a conflict.
inline constexpr std::string_view kVersionConflict = "VERSION_CONFLICT";
// The version after the head, but its previous_release names another file.
inline constexpr std::string_view kBranchConflict = "BRANCH_CONFLICT";
// A later version that cannot be linked to the head: it skips versions, or
// the head is in the "conflict" state.
inline constexpr std::string_view kUnverifiedChain = "UNVERIFIED_CHAIN";
// The edition became the new head.
inline constexpr std::string_view kAcceptedHead = "ACCEPTED_HEAD";
// A signed edition stored on request without any head decision.
inline constexpr std::string_view kEvidenceOnly = "EVIDENCE_ONLY";

// What the caller asks of an import.
struct ImportOptions {
  std::string source;                    // recorded as the object's "source"
  bool remote = false;                   // the bytes came from the network
  std::string expected_hash;             // required H_png, bare or "sha256:"-prefixed; empty for none
  std::string expected_key;              // required public key identifier; empty for none
  std::string expected_name;             // required publication name; empty for none
  int64_t expected_version = 0;          // required version; 0 for none
  bool accept_unverified_chain = false;  // promote after BRANCH_CONFLICT or UNVERIFIED_CHAIN too
  bool evidence_only = false;            // store without any head decision
};

// One cartridge of a batch import.
struct ImportItem {
  std::string_view bytes;
  ImportOptions options;
};

// The outcome of an import. Its JSON form always has "head", with empty
// members when there is no head.
struct ImportResult {
  Object object;  // the record as stored
  Disposition disposition;
  Head head;

  static const platform::JsonRecord<ImportResult>& JsonForm();
};

}  // namespace zul::storage

#endif  // ZUL_STORAGE_IMPORT_H_
