// Internal: a payload's entries split into manifest, signature and resources.
#ifndef ZUL_ZUL_PAYLOAD_H_
#define ZUL_ZUL_PAYLOAD_H_

#include <optional>
#include <string>
#include <vector>

#include "cartridge/zip.h"
#include "manifest/manifest.h"

namespace zul {

inline constexpr const char* kManifestName = "manifest.json";
inline constexpr const char* kSignatureName = "signature.sig";

struct SplitPayload {
  const cartridge::File* manifest = nullptr;
  const cartridge::File* signature = nullptr;
  std::vector<const cartridge::File*> resources;  // in payload order

  // The resources as the manifest rules see them.
  std::vector<manifest::FileView> views() const;
};

// Views into entries, which must outlive the result.
SplitPayload splitPayload(const std::vector<cartridge::File>& entries);

}  // namespace zul

#endif  // ZUL_ZUL_PAYLOAD_H_
