// The service's operations beside opening and listing: identities,
// editions and the forwarders that take more than one line.
#include "browser/service.h"

#include "identity/key_file.h"
#include "identity/key_id.h"

namespace zul::browser {

Result<std::string> Service::CreateIdentity() {
  ZUL_ASSIGN_OR_RETURN(identity::KeyPair key, identity::GenerateKey());
  const std::string bare = key.key_id.substr(identity::kKeyIdPrefix.size());
  ZUL_RETURN_IF_ERROR(identity::WriteKey(library_->Root() + "/keys/" + bare + ".json", key.private_key));
  return key.key_id;
}

Result<std::vector<storage::Object>> Service::Versions(const OpenResult& result) {
  const storage::Object& o = result.object;
  if (o.public_key.empty()) return std::vector<storage::Object>();
  return library_->Versions(o.public_key, o.name);
}

// Through UpdateConfig, so that a change another process made meanwhile
// (a `zul config set` while the browser runs) is kept.
Status Service::SetOffline(bool offline) {
  return library_->UpdateConfig([offline](storage::Config& config) -> Status {
    config.offline = offline;
    return {};
  });
}

Result<storage::ImportResult> Service::Import(const platform::Context& ctx, std::string_view bytes) {
  storage::ImportOptions options;
  options.source = "browser-import";
  return library_->Import(ctx, bytes, options);
}

std::vector<Result<storage::ImportResult>> Service::ImportBatch(const platform::Context& ctx,
                                                                const std::vector<std::string>& cartridges) {
  storage::ImportOptions options;
  options.source = "browser-import";
  std::vector<storage::ImportItem> items;
  items.reserve(cartridges.size());
  for (const std::string& bytes : cartridges) items.push_back(storage::ImportItem{bytes, options});
  return library_->ImportBatch(ctx, items);
}

}  // namespace zul::browser
