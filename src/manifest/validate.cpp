// The manifest rules, checked in a fixed order; the first failure wins.
#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cartridge/path.h"
#include "manifest/document.h"
#include "manifest/error.h"
#include "manifest/manifest.h"
#include "manifest/patterns.h"
#include "manifest/timestamp.h"
#include "platform/digest.h"
#include "platform/quote.h"

namespace zul::manifest {
namespace {

using platform::Json;
using platform::quote;

constexpr std::string_view kManifestFile = "manifest.json";
constexpr std::string_view kSignatureFile = "signature.sig";
constexpr std::string_view kHashPrefix = "sha256:";

// These are the only top-level member names Validate accepts. Any other name fails before a single
// value is checked, and the order of the list has no effect.
constexpr std::string_view kKnownMembers[] = {
    "format",      "protocol",    "name",       "title",      "profile",    "type",
    "version",     "entrypoint",  "cover_hash", "files",      "public_key", "previous_release",
    "description", "author",      "license",    "created_at", "tags",       "capabilities",
    "peers",       "permissions", "extensions",
};

platform::Error invalid(std::string msg) { return Failure(kInvalidManifest, std::move(msg)); }

bool isReservedName(std::string_view name) { return name == kManifestFile || name == kSignatureFile; }

// The shared field readers. A most of 0 means no upper bound.
Result<std::string> readString(const Json& obj, std::string_view field, size_t least, size_t most) {
  const Json* v = obj.find(field);
  if (v == nullptr) return Fail(invalid("missing mandatory field " + quote(field)));
  // Lengths are in bytes, not characters: a 120-character title of two-byte characters is 240
  // bytes and fails the 120 limit.
  if (!v->is_string() || v->text().size() < least || (most > 0 && v->text().size() > most) ||
      hasControls(v->text())) {
    return Fail(invalid("invalid string field " + quote(field)));
  }
  return v->text();
}

Result<int64_t> readInteger(const Json& obj, std::string_view field) {
  const Json* v = obj.find(field);
  if (v == nullptr) return Fail(invalid("missing mandatory field " + quote(field)));
  // A field that is present but for which as_int gives no integer is reported as not an integer,
  // which is a different message from a missing field.
  const std::optional<int64_t> n = v->as_int();
  if (!n) return Fail(invalid("field " + quote(field) + " is not an integer"));
  return *n;
}

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// An array of at most maxItems distinct identifiers of 1 to 32 bytes.
Status checkIdentifierArray(const Json& obj, std::string_view field, size_t maxItems) {
  const Json* v = obj.find(field);
  if (v == nullptr) return {};
  if (!v->is_array() || v->items().size() > maxItems) {
    return Fail(invalid(fmt::format("invalid {} array", field)));
  }
  // The set holds views into the document's own strings, which outlive the loop, so duplicates are
  // found without copying.
  std::set<std::string_view> seen;
  for (const Json& item : v->items()) {
    // An empty item would fail isIdentifier anyway; the 32-byte cap is the one length rule that
    // the pattern lacks.
    if (!item.is_string() || item.text().empty() || item.text().size() > 32 || !isIdentifier(item.text()) ||
        !seen.insert(item.text()).second) {
      return Fail(invalid(fmt::format("invalid or duplicate {} item", field)));
    }
  }
  return {};
}

bool isValidPeer(const Json& item) {
  if (!item.is_string()) return false;
  const std::string& s = item.text();
  if (s.empty() || s.size() > 512 || s.size() <= 6 || s.substr(0, 6) != "zul://") return false;
  // Backslash and space are refused here because hasControls lets them through.
  if (s.find_first_of("\\ \t\r\n") != std::string::npos) return false;
  return !hasControls(s);
}

Status checkPeers(const Json& obj) {
  const Json* v = obj.find("peers");
  if (v == nullptr) return {};
  if (!v->is_array() || v->items().size() > 32) return Fail(invalid("invalid peers"));
  std::set<std::string_view> seen;
  for (const Json& item : v->items()) {
    if (!isValidPeer(item) || !seen.insert(item.text()).second) {
      return Fail(invalid("invalid or duplicate peer"));
    }
  }
  return {};
}

// 3 to 80 bytes, split at "." into at least two identifiers.
bool isExtensionNamespace(std::string_view name) {
  // Example: "ab.cd" is 5 bytes and splits into "ab" and "cd", two identifiers, so it passes. "ab"
  // has one part and fails, and "ab..cd" fails on its empty middle part.
  if (name.size() < 3 || name.size() > 80) return false;
  size_t parts = 0;
  for (size_t start = 0;;) {
    const size_t dot = name.find('.', start);
    const std::string_view part =
        name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (!isIdentifier(part)) return false;
    parts++;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts >= 2;
}

Status checkExtensions(const Json& obj) {
  const Json* v = obj.find("extensions");
  if (v == nullptr) return {};
  // Only the namespace names are judged; the values under them may be any JSON.
  if (!v->is_object() || v->members().size() > 16) return Fail(invalid("invalid extensions object"));
  for (const auto& [name, value] : v->members()) {
    if (!isExtensionNamespace(name)) return Fail(invalid("invalid extension namespace " + quote(name)));
  }
  return {};
}

Status checkOptionalMembers(const Json& obj) {
  struct Text {
    std::string_view field;
    size_t most;
  };
  for (const Text& t : {Text{"description", 512}, Text{"author", 120}, Text{"license", 128}}) {
    // A member that is present but fails readString gets this shorter message instead of
    // readString's own.
    if (obj.find(t.field) != nullptr && !readString(obj, t.field, 1, t.most)) {
      return Fail(invalid(fmt::format("invalid {}", t.field)));
    }
  }
  if (const Json* created = obj.find("created_at")) {
    // The length test is also made inside isExactTimestamp; here it chooses the message, so a
    // value of the wrong length reads as invalid, while a 20-byte value out of range reads as not
    // exact.
    if (!created->is_string() || created->text().size() != 20) return Fail(invalid("invalid created_at"));
    if (!isExactTimestamp(created->text())) {
      return Fail(invalid("created_at must be an exact UTC timestamp"));
    }
  }
  // The order is tags, then capabilities, then peers, then extensions, so a manifest with several
  // faults reports the first in this order.
  ZUL_RETURN_IF_ERROR(checkIdentifierArray(obj, "tags", 16));
  ZUL_RETURN_IF_ERROR(checkIdentifierArray(obj, "capabilities", 16));
  ZUL_RETURN_IF_ERROR(checkPeers(obj));
  return checkExtensions(obj);
}

// Steps 4 to 14: the scalar members, filled into m as they pass.
Status checkHeader(const Json& obj, std::string_view coverHash, Manifest& m) {
  ZUL_ASSIGN_OR_RETURN(m.format, readInteger(obj, "format"));
  // format is read first and has its own error kind, so a manifest of another format is reported
  // as unsupported before any member other than the top-level names is looked at.
  if (m.format != 1)
    return Fail(Failure(kUnsupportedFormat, fmt::format("format {} is not supported", m.format)));

  ZUL_ASSIGN_OR_RETURN(m.protocol, readString(obj, "protocol", 0, 0));
  if (m.protocol != "zul/1") {
    // A well-formed protocol other than the supported one, such as "zul/2", is unsupported; a
    // malformed one, such as "zul/02", is invalid.
    if (isProtocol(m.protocol)) {
      return Fail(Failure(kUnsupportedProtocol, "protocol " + quote(m.protocol) + " is not supported"));
    }
    return Fail(invalid("invalid protocol identifier"));
  }

  auto name = readString(obj, "name", 1, 64);
  if (!name || !isIdentifier(*name)) return Fail(invalid("invalid publication name"));
  m.name = std::move(*name);

  ZUL_ASSIGN_OR_RETURN(m.profile, readString(obj, "profile", 1, 64));
  if (m.profile != "text" && m.profile != "static") {
    // In the same way, a profile that is a valid identifier but is neither "text" nor "static" is
    // unsupported rather than invalid.
    if (isIdentifier(m.profile)) {
      return Fail(Failure(kUnsupportedProfile, "profile " + quote(m.profile) + " is not supported"));
    }
    return Fail(invalid("invalid profile"));
  }

  // permissions is checked among the header steps even though it fills no Manifest field; only an
  // empty array passes.
  if (const Json* permissions = obj.find("permissions")) {
    if (!permissions->is_array()) return Fail(invalid("permissions is not an array"));
    if (!permissions->items().empty()) {
      return Fail(Failure(kUnsupportedFeature, "non-empty permissions are outside zul/1"));
    }
  }

  auto title = readString(obj, "title", 1, 120);
  // isAllSpace refuses a title made only of blanks, including non-ASCII ones such as U+3000.
  if (!title || isAllSpace(*title)) return Fail(invalid("invalid title"));
  m.title = std::move(*title);

  auto type = readString(obj, "type", 1, 32);
  if (!type || !isIdentifier(*type)) return Fail(invalid("invalid semantic type"));
  m.type = std::move(*type);

  auto version = readInteger(obj, "version");
  if (!version || *version < 1) return Fail(invalid("version must be a positive safe integer"));
  m.version = *version;

  auto entrypoint = readString(obj, "entrypoint", 1, 240);
  // The entrypoint must be a valid cartridge path that is neither reserved name; checkInventory
  // later requires it to be listed in files.
  if (!entrypoint || !cartridge::ValidatePath(*entrypoint) || isReservedName(*entrypoint)) {
    return Fail(invalid("invalid entrypoint"));
  }
  m.entrypoint = std::move(*entrypoint);
  // Example: profile "text" needs a name ending in ".md", so "index.html" fails here; profile
  // "static" needs ".html".
  if (!endsWith(m.entrypoint, m.profile == "text" ? ".md" : ".html")) {
    return Fail(invalid("entrypoint does not match profile"));
  }

  // 71 bytes is "sha256:" (7 bytes) plus 64 hex digits, so length alone rejects a short or long
  // value before the pattern runs.
  auto cover = readString(obj, "cover_hash", 71, 71);
  if (!cover || !isHash(*cover)) return Fail(invalid("invalid cover_hash"));
  // coverHash arrives without the prefix, so the prefix is added before the exact, case-sensitive
  // comparison.
  if (*cover != std::string(kHashPrefix) + std::string(coverHash)) {
    return Fail(Failure(kIntegrityMismatch, "cover hash does not match H_cover"));
  }
  return {};
}

// Steps 15 to 19: the inventory against the resources.
Status checkInventory(const Json& obj, std::string_view entrypoint, std::span<const FileView> resources) {
  const Json* files = obj.find("files");
  if (files == nullptr || !files->is_object() || files->members().empty()) {
    return Fail(invalid("files must be a non-empty object"));
  }
  if (files->find(entrypoint) == nullptr) {
    return Fail(Failure(kInvalidInventory, "entrypoint is not listed in files"));
  }
  // Every resource of a name is kept, so that a name given twice cannot
  // hide bytes that differ from the inventory.
  std::map<std::string_view, std::vector<const FileView*>> byName;
  for (const FileView& r : resources) {
    if (isReservedName(r.name)) {
      return Fail(Failure(kInvalidInventory, "reserved file passed as a resource"));
    }
    byName[r.name].push_back(&r);
  }
  // Distinct resource names are counted against the inventory entries; the loop below then
  // requires each entry's name to be among the resources.
  if (byName.size() != files->members().size()) {
    return Fail(Failure(kInvalidInventory, "file set differs from inventory"));
  }
  for (const auto& [name, value] : files->members()) {
    if (isReservedName(name) || !cartridge::ValidatePath(name)) {
      return Fail(Failure(kInvalidInventory, "invalid inventory path " + quote(name)));
    }
    const auto it = byName.find(name);
    if (it == byName.end())
      return Fail(Failure(kInvalidInventory, "listed file " + quote(name) + " is absent"));
    if (!value.is_string() || !isHash(value.text())) return Fail(invalid("invalid hash for " + quote(name)));
    const std::string_view hex = std::string_view(value.text()).substr(kHashPrefix.size());
    for (const FileView* r : it->second) {
      // A precomputed sha256 is used as given instead of hashing data; either one is compared byte
      // for byte with the hex after the "sha256:" prefix.
      if ((r->sha256.empty() ? platform::Sha256Hex(r->data) : std::string(r->sha256)) != hex) {
        return Fail(Failure(kIntegrityMismatch, "hash mismatch for " + quote(name)));
      }
    }
  }
  return {};
}

// Steps 20 and 21: the signer's key and the release chain.
Status checkSigningAndRelease(const Json& obj, bool hasSignature, Manifest& m) {
  const Json* key = obj.find("public_key");
  // Presence must agree both ways: a key with no signature file fails, and so does a signature
  // file with no key.
  if ((key != nullptr) != hasSignature) {
    return Fail(invalid("public_key and signature.sig must both be present or absent"));
  }
  if (key != nullptr) {
    // Only the type is checked; any string, even an empty one, is copied into public_key.
    if (!key->is_string()) return Fail(invalid("public_key is not a string"));
    m.public_key = key->text();
  }
  // Example: version 3 needs a 71-byte "sha256:" hash in previous_release, while version 1 must
  // not have that member at all.
  if (m.version > 1) {
    auto previous = readString(obj, "previous_release", 71, 71);
    if (!previous || !isHash(*previous)) {
      return Fail(invalid("version greater than 1 requires a valid previous_release"));
    }
  } else if (obj.find("previous_release") != nullptr) {
    return Fail(invalid("version 1 forbids previous_release"));
  }
  return {};
}

}  // namespace

Result<Manifest> Validate(std::string_view data, std::span<const FileView> resources,
                          std::string_view coverHash, bool hasSignature) {
  ZUL_ASSIGN_OR_RETURN(Json doc, ParseDocument(data, kManifestMaxBytes, kManifestMaxDepth));
  if (!doc.is_object()) {
    return Fail(invalid(fmt::format("top-level JSON value is {}, not object", typeName(doc))));
  }
  // Unknown names are rejected before checkHeader runs, so not even a wrong format is reported
  // while an unknown member is present.
  for (const auto& [name, value] : doc.members()) {
    if (std::find(std::begin(kKnownMembers), std::end(kKnownMembers), name) == std::end(kKnownMembers)) {
      return Fail(invalid("unknown top-level field " + quote(name)));
    }
  }
  Manifest m;
  // The order matters: checkInventory needs m.entrypoint, which checkHeader fills, and
  // checkSigningAndRelease reads m.version.
  ZUL_RETURN_IF_ERROR(checkHeader(doc, coverHash, m));
  ZUL_RETURN_IF_ERROR(checkInventory(doc, m.entrypoint, resources));
  ZUL_RETURN_IF_ERROR(checkSigningAndRelease(doc, hasSignature, m));
  ZUL_RETURN_IF_ERROR(checkOptionalMembers(doc));
  // raw keeps the caller's bytes exactly as given, not a re-serialization, and is copied only
  // after every check has passed.
  m.raw = std::string(data);
  m.value = std::move(doc);
  return m;
}

}  // namespace zul::manifest
