// Configuration that the library accepts but that would fail only at the
// first fetch: the TLS CA file and the local origins. `config` checks them
// when they are saved and `doctor` checks them as they stand.
#ifndef ZUL_CLI_CONFIG_CHECKS_H_
#define ZUL_CLI_CONFIG_CHECKS_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "storage/config.h"
#include "storage/issue.h"

namespace zul::cli {

// The codes of the configuration findings of doctor.
inline constexpr std::string_view kInvalidTLSCA = "INVALID_TLS_CA";
inline constexpr std::string_view kInvalidLocalOrigin = "INVALID_LOCAL_ORIGIN";

// The file is read as a fetch reads it (at most 1 MiB) and must hold at
// least one PEM certificate; the failures are the fetch's own messages.
Status checkCAFile(const std::string& path);

// The entry is one the HTTPS client can use: an exact HTTPS origin mapped
// to a literal IP address and port.
Status checkLocalOrigin(const std::string& origin, const std::string& address);

// One issue for an unusable CA file (its path) and one for each unusable
// local origin (the path of config.json; the detail names the origin).
std::vector<storage::Issue> configIssues(const storage::Config& config, const std::string& config_path);

}  // namespace zul::cli

#endif  // ZUL_CLI_CONFIG_CHECKS_H_
