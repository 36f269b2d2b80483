// Local resolution: answering an address from the library alone.
#include <algorithm>

#include "resolver/resolver.h"
#include "storage/errors.h"

namespace zul::resolver {
namespace {

bool hasFile(const evaluation::Cartridge& cartridge, const std::string& name) {
  return std::any_of(cartridge.files.begin(), cartridge.files.end(),
                     [&](const evaluation::Resource& r) { return r.name == name; });
}

}  // namespace

bool identityMatches(const uri::URI& address, const storage::Object& object) {
  return address.kind != "key" ||
         (object.public_key == "ed25519:" + address.identity && object.name == address.name);
}

Resolver::Local Resolver::local(const uri::URI& address) const {
  if (address.kind == "sha256") return localHash(address, address.identity);
  std::string key;
  if (address.kind == "key") {
    key = "ed25519:" + address.identity;
  } else {
    auto binding = library_->Binding(address.identity);
    if (!binding) return zul::Fail(binding.error());
    if (!*binding) return std::optional<Result>();
    key = (*binding)->public_key;
  }
  if (address.version != 0) return localEdition(address, key);
  return localHead(address, key);
}

// An explicit edition: the head when it is that edition, else the first
// stored object of it, provided all stored objects of the edition carry the
// same canonical manifest.
Resolver::Local Resolver::localEdition(const uri::URI& address, const std::string& key) const {
  ZUL_ASSIGN_OR_RETURN(std::vector<storage::Object> all, library_->Versions(key, address.name));
  std::vector<storage::Object> kept;
  for (storage::Object& o : all) {
    if (o.version == address.version) kept.push_back(std::move(o));
  }
  if (kept.empty()) return std::optional<Result>();
  for (const storage::Object& o : kept) {
    if (o.manifest_sha256 != kept.front().manifest_sha256) {
      return zul::Fail(
          errorf(Code::kVersionConflict, "exact edition has divergent signed manifests; select a hash explicitly"));
    }
  }
  auto head = library_->Head(key, address.name);
  if (!head) return zul::Fail(head.error());
  if (*head && (*head)->version == address.version) {
    Local answer = localHash(address, (*head)->hash);
    if (answer && *answer) return answer;
  }
  return localHash(address, kept.front().hash);
}

// No edition: the head's object, else a stored object equivalent to it (same
// version and canonical manifest) when the head's own file is gone. Probe
// errors are dropped so that the address can go on to the network.
Resolver::Local Resolver::localHead(const uri::URI& address, const std::string& key) const {
  auto found = library_->Head(key, address.name);
  if (!found) return zul::Fail(found.error());
  const std::optional<storage::Head>& head = *found;
  if (!head) return std::optional<Result>();
  auto withHead = [&](Local answer) -> std::optional<Result> {
    if (!answer || !*answer) return std::nullopt;
    (*answer)->head = *head;
    return std::move(*answer);
  };
  if (auto r = withHead(localHash(address, head->hash))) return r;
  ZUL_ASSIGN_OR_RETURN(std::vector<storage::Object> all, library_->Versions(key, address.name));
  for (const storage::Object& o : all) {
    if (o.version != head->version || o.manifest_sha256 != head->manifest_sha256) continue;
    if (auto r = withHead(localHash(address, o.hash))) return r;
  }
  return std::optional<Result>();
}

Resolver::Local Resolver::localHash(const uri::URI& address, const std::string& hash) const {
  // Looked at before the read, so the file that was read is this one or
  // one that no longer matches it.
  auto object_file = library_->ObjectFile(hash);
  auto got = library_->Get(hash);
  if (!got) {
    if (errors::Is(got.error(), storage::NotFound())) return std::optional<Result>();
    return zul::Fail(errorf(Code::kObjectHashMismatch, "{}", got.error().message()));
  }
  auto& [cartridge, object] = *got;
  if (!identityMatches(address, object)) return zul::Fail(failure(Code::kIdentityMismatch));
  const std::string& file = address.file.empty() ? object.entrypoint : address.file;
  if (!hasFile(cartridge, file)) {
    return zul::Fail(errorf(Code::kFileNotFound, "{} is outside the selected object inventory", file));
  }
  Result r;
  r.uri = address;
  r.object = object;
  r.location = "local:sha256/" + object.hash;
  r.from_cache = true;
  if (object_file) r.object_file = *object_file;
  if (!object.public_key.empty()) {
    auto head = library_->Head(object.public_key, object.name);
    if (!head) return zul::Fail(head.error());
    if (*head) r.head = **head;
  }
  r.cartridge = std::make_shared<const evaluation::Cartridge>(std::move(cartridge));
  return std::optional<Result>(std::move(r));
}

}  // namespace zul::resolver
