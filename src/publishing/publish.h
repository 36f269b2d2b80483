// Static hosting directories: the cartridges of a domain under immutable
// content-addressed paths and a freshly signed index naming them.
//
//   OUT/.well-known/zul.json   the index, replaced atomically each time
//   OUT/zul/<H_png>.zul.png    each cartridge, written once, never changed
//
// Serving OUT as the web root of the domain makes every entry reachable on
// the index's origin. Nothing here deploys anything or uses the network.
#ifndef ZUL_PUBLISHING_PUBLISH_H_
#define ZUL_PUBLISHING_PUBLISH_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "platform/result.h"
#include "publishing/index.h"

namespace zul::publishing {

// Where the index lives below the output directory.
inline constexpr std::string_view kIndexPath = ".well-known/zul.json";

// The outcome of VerifyDirectory.
struct VerifyReport {
  std::string domain;
  int64_t sequence = 0;
  int64_t objects = 0;  // index entries checked
  std::string payload_hash;
};

platform::Json VerifyReportJson(const VerifyReport& report);

// Publishes signed cartridges for domain into out with a 64-byte private
// key. requested_sequence 0 means one above the existing index (1 for the
// first). Every cartridge must be signed by the key; the index lists exactly
// these cartridges, sorted by name. The existing index is never replaced by
// one for another key, another domain or a sequence that is not higher.
// The first failure ends it: objects already written stay (they are
// content-addressed and harmless) and the previous index stays in place.
Result<Index> Publish(std::string_view domain, const std::string& out, std::string_view private_key,
                      int64_t requested_sequence, const std::vector<std::string>& cartridges);

// Checks dir's index for the expected domain and every object it lists.
Result<VerifyReport> VerifyDirectory(const std::string& dir, std::string_view expected_domain);

// The sequence of a new index: existing is the current index's sequence (0
// when there is none), requested the caller's (0 to choose).
Result<int64_t> nextSequence(int64_t existing, int64_t requested);

}  // namespace zul::publishing

#endif  // ZUL_PUBLISHING_PUBLISH_H_
