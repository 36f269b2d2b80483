// Writing the manifest that is packed from an author's source.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "manifest/document.h"
#include "manifest/error.h"
#include "manifest/manifest.h"
#include "platform/digest.h"
#include "platform/json.h"
#include "platform/quote.h"

namespace zul::manifest {
namespace {

using platform::Json;

// A copy of v with the members of every object sorted by name; std::string
// orders by unsigned bytes, which is the byte order wanted.
Json sortedCopy(const Json& v) {
  if (v.is_array()) {
    Json out = Json::Array();
    for (const Json& item : v.items()) out.push(sortedCopy(item));
    return out;
  }
  if (!v.is_object()) return v;
  std::vector<Json::Member> members;
  members.reserve(v.members().size());
  for (const Json::Member& m : v.members()) members.emplace_back(m.first, sortedCopy(m.second));
  std::stable_sort(members.begin(), members.end(),
                   [](const Json::Member& a, const Json::Member& b) { return a.first < b.first; });
  return Json::Object(std::move(members));
}

// Replaces the member named name, or appends it.
void setMember(Json& obj, std::string_view name, Json value) {
  for (Json::Member& m : obj.members()) {
    if (m.first == name) {
      m.second = std::move(value);
      return;
    }
  }
  obj.add(std::string(name), std::move(value));
}

void removeMember(Json& obj, std::string_view name) {
  auto& members = obj.members();
  members.erase(
      std::remove_if(members.begin(), members.end(), [&](const Json::Member& m) { return m.first == name; }),
      members.end());
}

}  // namespace

std::string WriteCompactSorted(const Json& value) {
  return platform::WriteJson(sortedCopy(value), platform::JsonStyle::kCompact);
}

Result<Prepared> Prepare(std::string_view source, std::span<const FileView> resources,
                         std::string_view coverHash, bool hasSignature, std::string_view publicKey) {
  ZUL_ASSIGN_OR_RETURN(Json doc, ParseDocument(source, kManifestMaxBytes, kManifestMaxDepth));
  if (!doc.is_object()) return Fail(Failure(kInvalidManifest, "top-level JSON value is not an object"));

  std::map<std::string, std::string> inventory;
  for (const FileView& r : resources) {
    if (r.name == "manifest.json" || r.name == "signature.sig") {
      return Fail(Failure(kInvalidInventory, "reserved resource " + platform::quote(r.name)));
    }
    inventory[std::string(r.name)] = "sha256:" + platform::Sha256Hex(r.data);
  }
  Json files = Json::Object();
  for (auto& [name, hash] : inventory) files.add(name, Json::String(std::move(hash)));

  setMember(doc, "cover_hash", Json::String("sha256:" + std::string(coverHash)));
  setMember(doc, "files", std::move(files));
  if (publicKey.empty()) {
    removeMember(doc, "public_key");
  } else {
    setMember(doc, "public_key", Json::String(std::string(publicKey)));
  }

  // Every value read by ParseDocument is writable, so serialization cannot fail.
  Prepared out;
  out.bytes = WriteCompactSorted(doc);
  ZUL_ASSIGN_OR_RETURN(out.manifest, Validate(out.bytes, resources, coverHash, hasSignature));
  return out;
}

}  // namespace zul::manifest
