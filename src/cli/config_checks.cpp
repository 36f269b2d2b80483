/*
 * Checks the two settings that otherwise only a fetch would use: the TLS CA file and the
 * local-origin map. Their failures are collected as doctor issues. Each check goes through the
 * transport code's own reader or parser, so its message matches the message a fetch would give.
 */
#include "cli/config_checks.h"

#include <map>

#include "platform/fs.h"
#include "transport/roots.h"
#include "transport/target.h"

namespace zul::cli {
namespace {

// What a fetch reads of the configured CA file.
constexpr int64_t kMaxCAFile = 1048576;

}  // namespace

Status checkCAFile(const std::string& path) {
  auto pem = platform::ReadBoundedFile(path, kMaxCAFile);
  if (!pem) return Fail(errors::Wrap(pem.error(), "read configured TLS CA: "));
  transport::Roots roots;
  // A file that can be read but yields zero certificates is refused with a message of its own, not
  // a read error.
  if (roots.AddPEM(*pem) == 0) return Fail("configured TLS CA contains no certificates");
  return {};
}

Status checkLocalOrigin(const std::string& origin, const std::string& address) {
  // The pair is checked by parsing it as a one-entry origin map; the parsed result is thrown away.
  ZUL_RETURN_IF_ERROR(transport::parseLocalOrigins({{origin, address}}));
  return {};
}

std::vector<storage::Issue> configIssues(const storage::Config& config, const std::string& config_path) {
  std::vector<storage::Issue> issues;
  const storage::NetworkPolicy& policy = config.network_policy;
  if (!policy.tls_ca_file.empty()) {
    if (auto st = checkCAFile(policy.tls_ca_file); !st) {
      issues.push_back({"", policy.tls_ca_file, std::string(kInvalidTLSCA), st.error().message()});
    }
  }
  // Each bad origin adds its own issue, so two bad entries give two issues, both naming
  // config.json.
  for (const auto& [origin, address] : policy.local_origins) {
    if (auto st = checkLocalOrigin(origin, address); !st) {
      issues.push_back({"", config_path, std::string(kInvalidLocalOrigin), st.error().message()});
    }
  }
  return issues;
}

}  // namespace zul::cli
