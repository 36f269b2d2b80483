// The attacks of a hostile local client on `zul browse`: each runs against
// the target until the server has dealt with it, checking what it must.
#ifndef ZUL_TESTS_CLI_BROWSE_ATTACKS_H_
#define ZUL_TESTS_CLI_BROWSE_ATTACKS_H_

#include <cstddef>

#include "cli/hostile_client.h"

namespace zul::testing::hostile {

void heldConnections(const Target& t, size_t count);
void slowloris(const Target& t);
void oversized(const Target& t);
void garbage(const Target& t);
void rebinding(const Target& t);

}  // namespace zul::testing::hostile

#endif  // ZUL_TESTS_CLI_BROWSE_ATTACKS_H_
