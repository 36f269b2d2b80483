// The public cartridge interface: parsing a valid cartridge, reading one
// from a file, packing and unpacking.
#ifndef ZUL_EVALUATION_CARTRIDGE_H_
#define ZUL_EVALUATION_CARTRIDGE_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "manifest/manifest.h"
#include "platform/file_view.h"
#include "platform/result.h"
#include "evaluation/report.h"

namespace zul::evaluation {

// One file of a publication: its resource path and bytes.
struct Resource {
  std::string name;
  std::string data;
};

// A valid cartridge, parsed.
struct Cartridge {
  std::string original;  // a private copy of the cartridge bytes
  std::string cover;     // the cover PNG without the payload chunk
  std::string zip;       // the payload
  manifest::Manifest manifest;
  std::vector<Resource> files;  // every entry but manifest.json and signature.sig, in payload order
  std::string signature;        // signature.sig; empty when unsigned
  Report report;
};

// Evaluates data without trusted keys; an invalid report fails with a
// ValidationError carrying its code and detail.
Result<Cartridge> Parse(std::string_view data);

// The largest read of a cartridge file: one byte more than a cartridge may
// have, so that the size check refuses a larger file.
inline constexpr int64_t kReadFileLimit = 2097153;

// The first kReadFileLimit bytes of path at most, or the open or read error.
Result<std::string> ReadFile(const std::string& path);

// The same bytes as ReadFile, mapped rather than copied, for readers that
// keep nothing; call CheckUnchanged on the view before using what was
// derived from it.
Result<platform::FileView> ViewFile(const std::string& path);

// ZIP compression methods for Pack.
inline constexpr int kStore = 0;
inline constexpr int kDeflate = 8;

// Builds a cartridge from a cover image (any PNG; it is normalized), a
// manifest template, the resources (stored sorted by name) and an optional
// 64-byte Ed25519 private key. The result is parsed back before it is
// returned; a failure there is "producer validation: ...".
Result<std::string> Pack(std::string_view cover, std::string_view manifest_template,
                         const std::vector<Resource>& resources, const std::optional<std::string>& private_key,
                         int method);
// Pack, answering the cartridge as it was parsed back (its bytes in
// original), for a caller that goes on to use it.
Result<Cartridge> PackParsed(std::string_view cover, std::string_view manifest_template,
                             const std::vector<Resource>& resources, const std::optional<std::string>& private_key,
                             int method);

// Parses the cartridge and writes manifest.json, every resource and, for a
// signed cartridge, signature.sig into the new directory.
Status Unpack(std::string_view data, const std::string& directory);

// Lower-case hexadecimal SHA-256 of data.
std::string hashBytes(std::string_view data);

}  // namespace zul::evaluation

#endif  // ZUL_EVALUATION_CARTRIDGE_H_
