// The one place that builds the HTTPS client from the library's
// configuration, for the commands and the browser alike.
#ifndef ZUL_RESOLVER_NETWORK_CLIENT_H_
#define ZUL_RESOLVER_NETWORK_CLIENT_H_

#include <cstdint>
#include <memory>

#include "platform/result.h"
#include "storage/config.h"
#include "transport/client.h"

namespace zul::resolver {

// The largest configured CA file that is read (1 MiB).
inline constexpr int64_t kMaxCAFile = 1048576;

// A client with the configuration's request timeout and local origins, the
// certificates of its CA file trusted beside the system's roots, offline
// when force_offline or the configuration says so. A CA file that cannot be
// read within kMaxCAFile fails with "read configured TLS CA: <cause>"; one
// without a certificate with "configured TLS CA contains no certificates".
zul::Result<std::shared_ptr<transport::Client>> NewClient(const storage::Config& config, bool force_offline);

}  // namespace zul::resolver

#endif  // ZUL_RESOLVER_NETWORK_CLIENT_H_
