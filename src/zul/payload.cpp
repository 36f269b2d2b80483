/*
 * Sorts zip entries by exact name into the manifest, the signature and the rest, keeping the rest
 * in payload order. If a name repeats, the last manifest or signature entry wins. Resources are
 * kept as pointers, so entries must outlive the split.
 */
#include "zul/payload.h"

namespace zul {

SplitPayload splitPayload(const std::vector<cartridge::File>& entries) {
  SplitPayload split;
  for (const cartridge::File& f : entries) {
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
  for (const cartridge::File* f : resources) out.push_back({f->name, f->data});
  return out;
}

}  // namespace zul
