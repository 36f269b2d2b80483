#include "resolver/network_client.h"

#include <optional>
#include <string>
#include <utility>

#include "platform/fs.h"

namespace zul::resolver {
namespace {

// The certificates of the configured CA file; none when no file is
// configured, so the system's roots stand alone.
zul::Result<std::optional<transport::Roots>> configuredRoots(const storage::Config& config) {
  const std::string& file = config.network_policy.tls_ca_file;
  if (file.empty()) return std::optional<transport::Roots>();
  auto pem = platform::ReadBoundedFile(file, kMaxCAFile);
  if (!pem) return Fail(errors::Wrap(pem.error(), "read configured TLS CA: "));
  transport::Roots roots;
  if (roots.AddPEM(*pem) == 0) return Fail("configured TLS CA contains no certificates");
  return std::optional<transport::Roots>(std::move(roots));
}

}  // namespace

zul::Result<std::shared_ptr<transport::Client>> NewClient(const storage::Config& config, bool force_offline) {
  ZUL_ASSIGN_OR_RETURN(std::optional<transport::Roots> roots, configuredRoots(config));
  return transport::New(force_offline || config.offline, config.Timeout(), std::move(roots),
                        config.network_policy.local_origins);
}

}  // namespace zul::resolver
