#include "cli/resolver_setup.h"

#include <fmt/format.h>

#include "cli/open_library.h"
#include "cli/output.h"
#include "platform/fs.h"
#include "transport/client.h"

namespace zul::cli {
namespace {

// A configured CA file is read up to this size.
constexpr int64_t kMaxCAFile = 1048576;

// The certificates of the configured CA file, trusted beside the system's
// roots; none when no file is configured.
Result<std::optional<transport::Roots>> configuredRoots(const storage::Config& config) {
  const std::string& file = config.network_policy.tls_ca_file;
  if (file.empty()) return std::optional<transport::Roots>();
  auto pem = platform::ReadBoundedFile(file, kMaxCAFile);
  if (!pem) return Fail(errors::Wrap(pem.error(), "read configured TLS CA: "));
  transport::Roots roots;
  if (roots.AddPEM(*pem) == 0) return Fail("configured TLS CA contains no certificates");
  return std::optional<transport::Roots>(std::move(roots));
}

platform::Json resultJSON(const resolver::Result& r) {
  platform::Json out = platform::Json::Object();
  out.add("uri", platform::Json::String(r.uri ? r.uri->raw : ""));
  out.add("object", platform::ToJson(r.object));
  out.add("head", platform::ToJson(r.head));
  out.add("location", platform::Json::String(r.location));
  out.add("from_cache", platform::Json::Bool(r.from_cache));
  out.add("offline", platform::Json::Bool(r.offline));
  if (!r.disposition.empty()) out.add("disposition", platform::Json::String(r.disposition));
  if (!r.warning.empty()) out.add("warning", platform::Json::String(r.warning));
  return out;
}

}  // namespace

Result<OpenedResolver> openResolver(const GlobalOptions& global, bool force_offline) {
  ZUL_ASSIGN_OR_RETURN(auto lib, openLibrary(global.data_dir, global.offline, global.json));
  const storage::Config config = lib->Config();
  const bool offline = force_offline || global.offline || config.offline;
  ZUL_ASSIGN_OR_RETURN(std::optional<transport::Roots> roots, configuredRoots(config));
  ZUL_ASSIGN_OR_RETURN(auto client,
                       transport::New(offline, config.Timeout(), std::move(roots), config.network_policy.local_origins));
  ZUL_ASSIGN_OR_RETURN(auto resolver, resolver::Resolver::New(lib, std::move(client)));
  return OpenedResolver{std::move(lib), std::move(resolver)};
}

Status outputResult(const GlobalOptions& global, std::ostream& out, const std::optional<resolver::Result>& result) {
  if (!result) return Fail("resolution returned no result");
  const resolver::Result& r = *result;
  if (global.json) {
    writeJSON(out, resultJSON(r));
    return {};
  }
  out << fmt::format("{}\nhash: {}\nname: {}\nversion: {}\nlocation: {}\ncache: {}\n",
                     display(r.uri ? r.uri->raw : ""), display(r.object.hash), display(r.object.name),
                     r.object.version, display(r.location), r.from_cache);
  if (!r.object.public_key.empty()) out << fmt::format("public key: {}\n", display(r.object.public_key));
  if (r.head.version != 0) {
    out << fmt::format("accepted head: {} ({}, chain {})\n", r.head.version, display(r.head.hash),
                       display(r.head.chain_state));
  }
  if (!r.warning.empty()) out << fmt::format("warning: {}\n", display(r.warning));
  return {};
}

}  // namespace zul::cli
