// What a new index withdraws from readers. publish lists exactly the
// cartridges it is given, so publishing one publication into a directory
// that served two drops the other, and publishing an older cartridge rolls
// its publication back; the publisher is told.
#ifndef ZUL_CLI_PUBLISH_CHANGES_H_
#define ZUL_CLI_PUBLISH_CHANGES_H_

#include <optional>
#include <string>
#include <vector>

#include "publishing/index.h"

namespace zul::cli {

// The index in the output directory before publishing, when there is one
// that reads as an index of this domain; otherwise none (publish itself
// reports a damaged one).
std::optional<publishing::Payload> previousPayload(const std::string& out_dir, const std::string& domain);

// One sentence per publication that the previous index listed and the new
// one leaves out, lists at a lower version, or lists at the same version
// with other bytes; in the previous index's order.
std::vector<std::string> withdrawnPublications(const publishing::Payload& previous,
                                               const publishing::Payload& next);

}  // namespace zul::cli

#endif  // ZUL_CLI_PUBLISH_CHANGES_H_
