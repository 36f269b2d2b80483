// Internal: a payload's entries split into manifest, signature and resources.
#ifndef ZUL_EVALUATION_PAYLOAD_H_
#define ZUL_EVALUATION_PAYLOAD_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cartridge/zip.h"
#include "manifest/manifest.h"

namespace zul::evaluation {

inline constexpr const char* kManifestName = "manifest.json";
inline constexpr const char* kSignatureName = "signature.sig";

struct SplitPayload {
  const cartridge::Entry* manifest = nullptr;
  const cartridge::Entry* signature = nullptr;
  std::vector<const cartridge::Entry*> resources;  // in payload order

  // The resources as the manifest rules see them, with their hashes when
  // the scan computed them.
  std::vector<manifest::FileView> views() const;
};

// Views into entries, which must outlive the result.
SplitPayload splitPayload(const std::vector<cartridge::Entry>& entries);

// Whether name is manifest.json or signature.sig: the files evaluation reads.
bool isControlFile(std::string_view name);

}  // namespace zul::evaluation

#endif  // ZUL_EVALUATION_PAYLOAD_H_
