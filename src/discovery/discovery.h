// Peer references: the addresses of other publications that a stored
// cartridge declares, each with what the local library holds for it. Never
// touches the network.
#ifndef ZUL_DISCOVERY_DISCOVERY_H_
#define ZUL_DISCOVERY_DISCOVERY_H_

#include <string>
#include <vector>

#include "platform/json_record.h"
#include "platform/result.h"
#include "storage/library.h"

namespace zul::discovery {

// One declared peer reference.
struct Reference {
  std::string origin_hash;  // the object that declares it
  std::string uri;          // the reference text as declared
  bool valid = false;       // the text parses as an address
  std::string error;        // "INVALID_URI" for an invalid reference
  bool available = false;   // the library answers it without the network
  std::string local_hash;   // the object that would answer it

  bool operator==(const Reference&) const = default;
  static const platform::JsonRecord<Reference>& JsonForm();
};

// The peer references of the stored object hash, in declaration order. A
// valid address declared again is listed once; invalid texts are all listed.
// Fails when the object cannot be read, and when the library fails for a
// reason other than a missing object.
Result<std::vector<Reference>> List(storage::Library& library, const std::string& hash);

}  // namespace zul::discovery

#endif  // ZUL_DISCOVERY_DISCOVERY_H_
