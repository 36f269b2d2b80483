// The records of the state files. Each file holds one object whose first
// member is "format", the integer 1; a map flagged "present" must be there
// and not null for the file to be valid.
#ifndef ZUL_STORAGE_STATES_H_
#define ZUL_STORAGE_STATES_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/json_record.h"
#include "storage/records.h"

namespace zul::storage {

inline constexpr int64_t kStateFormat = 1;

// indexes/library.json: the catalogue.
struct libraryState {
  int64_t format = 0;
  std::map<std::string, Object> objects;  // by hash
  bool objects_present = false;
  std::vector<Conflict> conflicts;

  // Format 1, no objects, no conflicts.
  static libraryState Fresh();
  static const platform::JsonRecord<libraryState>& JsonForm();
};

// indexes/heads.json: the accepted heads.
struct headState {
  int64_t format = 0;
  std::map<std::string, Head> heads;  // by publication key
  bool heads_present = false;

  static headState Fresh();
  static const platform::JsonRecord<headState>& JsonForm();
};

// indexes/locations.json: domain bindings and sources.
struct locationState {
  int64_t format = 0;
  std::map<std::string, Binding> bindings;  // by domain
  bool bindings_present = false;
  std::map<std::string, std::vector<std::string>> hash_sources;  // by bare hash
  // Read and written back unchanged; nothing fills or consults it.
  std::map<std::string, std::vector<std::string>> key_sources;

  static locationState Fresh();
  static const platform::JsonRecord<locationState>& JsonForm();
};

// identities/known.json: identities seen and trust marks.
struct identityState {
  int64_t format = 0;
  std::map<std::string, Identity> identities;  // by public key identifier
  bool identities_present = false;

  static identityState Fresh();
  static const platform::JsonRecord<identityState>& JsonForm();
};

}  // namespace zul::storage

#endif  // ZUL_STORAGE_STATES_H_
