// References written in pages (links and image sources), classified into
// addresses, external HTTPS links and links within the same cartridge.
#ifndef ZUL_URI_REFERENCE_H_
#define ZUL_URI_REFERENCE_H_

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "uri/uri.h"

namespace zul::uri {

// Reference kinds.
inline constexpr std::string_view kZul = "zul";
inline constexpr std::string_view kExternalHTTPS = "external-https";
inline constexpr std::string_view kInternal = "internal";

struct Reference {
  std::string kind;        // kZul, kExternalHTTPS or kInternal
  std::optional<URI> uri;  // the parsed address, for kZul
  std::string file;        // the destination file path, for kInternal
  std::string anchor;      // the fragment, for kInternal; empty when absent
  std::string external;    // the whole reference text, for kExternalHTTPS
};

// Classifies reference, written in the page at current_file (an internal
// file path). Internal references resolve against the current file's
// directory, or against the cartridge root with a leading "/"; they never
// leave the cartridge. Every refusal is an address Error.
Result<Reference> ParseReference(std::string_view current_file, std::string_view reference);

}  // namespace zul::uri

#endif  // ZUL_URI_REFERENCE_H_
