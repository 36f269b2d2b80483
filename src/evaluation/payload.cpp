/*
 * Sorts scanned entries by name into manifest, signature and resources, keeping pointers rather
 * than copies. views() then adapts the resources for manifest validation.
 */
#include "evaluation/payload.h"

namespace zul::evaluation {

SplitPayload splitPayload(const std::vector<cartridge::Entry>& entries) {
  SplitPayload split;
  for (const cartridge::Entry& f : entries) {
    // If a name repeats, the last entry with it is kept.
    if (f.name == kManifestName) {
      split.manifest = &f;
    } else if (f.name == kSignatureName) {
      split.signature = &f;
    } else {
      split.resources.push_back(&f);
    }
  }
  return split;
}

std::vector<manifest::FileView> SplitPayload::views() const {
  std::vector<manifest::FileView> out;
  out.reserve(resources.size());
  // Each view points into its entry's name, content and hash.
  for (const cartridge::Entry* f : resources) out.push_back({f->name, f->content(), f->sha256});
  return out;
}

bool isControlFile(std::string_view name) { return name == kManifestName || name == kSignatureName; }

}  // namespace zul::evaluation
