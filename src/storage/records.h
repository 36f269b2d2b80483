// The records the library keeps in its state files and hands to callers.
#ifndef ZUL_STORAGE_RECORDS_H_
#define ZUL_STORAGE_RECORDS_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "platform/json_record.h"
#include "platform/result.h"
#include "platform/time.h"

namespace zul::storage {

using platform::Time;

// The catalogue record of one stored cartridge, kept under its hash.
struct Object {
  std::string hash;  // H_png, 64 lower-case hex digits
  std::string name;
  std::string title;
  std::string public_key;  // empty for an unsigned cartridge
  int64_t version = 0;
  std::string manifest_sha256;   // SHA-256 of the canonical manifest
  std::string previous_release;  // the manifest's member when it is a string
  std::string entrypoint;
  std::string profile;
  std::string type;
  std::vector<std::string> peers;
  bool verified = false;  // the manifest has a public key
  int64_t size = 0;       // bytes of the cartridge file
  std::string source;
  Time imported_at = platform::kZeroTime;

  bool operator==(const Object&) const = default;
  static const platform::JsonRecord<Object>& JsonForm();
};

// The accepted head of one publication, kept under its publication key.
struct Head {
  std::string public_key;
  std::string name;
  int64_t version = 0;
  std::string hash;
  std::string manifest_sha256;
  std::string chain_state;  // "continuous", "unverified" or "conflict"

  bool operator==(const Head&) const = default;
  static const platform::JsonRecord<Head>& JsonForm();
};

inline constexpr std::string_view kChainContinuous = "continuous";
inline constexpr std::string_view kChainUnverified = "unverified";
inline constexpr std::string_view kChainConflict = "conflict";

// An edition that clashes with another of the same version.
struct Conflict {
  std::string public_key;
  std::string name;
  int64_t version = 0;
  std::string hash;
  std::string manifest_sha256;
  Time observed_at = platform::kZeroTime;

  bool operator==(const Conflict&) const = default;
  static const platform::JsonRecord<Conflict>& JsonForm();
};

// A publisher key the library has seen, kept under the key identifier.
struct Identity {
  std::string public_key;
  bool trusted = false;
  Time first_seen = platform::kZeroTime;
  Time last_seen = platform::kZeroTime;

  bool operator==(const Identity&) const = default;
  static const platform::JsonRecord<Identity>& JsonForm();
};

// The accepted association of a domain with a publisher key, kept under the
// domain.
struct Binding {
  std::string domain;
  std::string public_key;
  int64_t sequence = 0;
  std::string payload_hash;
  Time accepted_at = platform::kZeroTime;
  Time last_consulted = platform::kZeroTime;

  bool operator==(const Binding&) const = default;
  static const platform::JsonRecord<Binding>& JsonForm();
};

// The key a publication's head is kept under: "<public key>/<name>".
std::string publicationKey(std::string_view public_key, std::string_view name);

// What a catalogue record is made of, taken from a cartridge that passed
// evaluation: its hash and file length, the canonical form of its manifest's
// raw JSON, the manifest's decoded members and its validated fields.
struct CartridgeFacts {
  std::string hash;
  int64_t size = 0;
  std::string canonical_manifest;
  platform::Json manifest;  // the decoded member map
  std::string name;
  std::string title;
  std::string public_key;
  int64_t version = 0;
  std::string entrypoint;
  std::string profile;
  std::string type;
};

// The catalogue record of an evaluated cartridge with the given source
// label, made at now. "peers" keeps the string elements of the manifest's
// "peers" array; "previous_release" is that member when it is a string.
Object objectFromFacts(const CartridgeFacts& facts, std::string source, Time now);

// Records that a key was seen at now: a new identity starts untrusted; the
// first-seen time is set when it has none; the last-seen time becomes now;
// the trust mark is never changed. Writes no file.
void observeIdentity(std::map<std::string, Identity>& identities, const std::string& public_key, Time now);

// Adds size to *total. False, leaving *total alone, when size is negative or
// the sum overflows: sizes come from a file anyone may have edited.
bool addSize(int64_t* total, int64_t size);

// The sum of the objects' sizes; fails with "invalid object sizes in the
// catalogue" when a size is negative or the sum overflows.
Result<int64_t> totalSize(const std::vector<Object>& objects);

}  // namespace zul::storage

#endif  // ZUL_STORAGE_RECORDS_H_
