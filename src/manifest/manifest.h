// The manifest rules: what manifest.json may and must contain (Validate) and
// how the tool writes it from an author's source (Prepare).
#ifndef ZUL_MANIFEST_MANIFEST_H_
#define ZUL_MANIFEST_MANIFEST_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/json.h"
#include "platform/result.h"

namespace zul::manifest {

// One payload resource as the manifest rules see it: its resource path and
// its bytes, or the hex SHA-256 of its bytes when that is already known (the
// bytes are then not needed). A non-owning view; the caller keeps the bytes
// alive for the call.
struct FileView {
  std::string_view name;
  std::string_view data;
  std::string_view sha256 = {};
};

// A validated manifest.
struct Manifest {
  std::string raw;       // a private copy of the bytes exactly as validated
  platform::Json value;  // the whole parsed document, optional members included
  int64_t format = 0;    // always 1
  std::string protocol;  // always "zul/1"
  std::string name;      // publication name
  std::string title;
  std::string profile;     // "text" or "static"
  std::string type;        // semantic type
  int64_t version = 0;     // release number, 1 or more
  std::string entrypoint;  // resource path of the first page
  std::string public_key;  // the signer's key identifier; empty when unsigned
};

// Judges manifest bytes found in a cartridge against its other parts: the
// resources (the payload's entries other than manifest.json and
// signature.sig), coverHash (H_cover: 64 lower-case hexadecimal digits, no
// prefix) and whether signature.sig is present. The checks run in a fixed
// order and the first failure is returned as a manifest Error. The content of
// public_key and the signature itself are not judged here.
Result<Manifest> Validate(std::string_view data, std::span<const FileView> resources,
                          std::string_view coverHash, bool hasSignature);

// The bytes to pack and the Manifest that validating them gave.
struct Prepared {
  std::string bytes;
  Manifest manifest;
};

// Turns an author's manifest source into the exact bytes that are packed:
// "files" becomes the inventory of the given resources, "cover_hash" the
// cover hash, and "public_key" publicKey (removed when publicKey is empty);
// every other member stays as written. The result is compact JSON with
// members sorted by name at every level, and it is validated with the same
// resources, cover hash and hasSignature before it is returned. The same
// inputs always give the same bytes.
Result<Prepared> Prepare(std::string_view source, std::span<const FileView> resources,
                         std::string_view coverHash, bool hasSignature, std::string_view publicKey);

// The compact serialization Prepare writes: no white space, members sorted
// by name in byte order at every level, numbers as written, strings with ",
// \, \b \f \n \r \t, other controls as \u00xx, <, >, & and U+2028, U+2029
// escaped. No final line break.
std::string WriteCompactSorted(const platform::Json& value);

}  // namespace zul::manifest

#endif  // ZUL_MANIFEST_MANIFEST_H_
