// Feeds arbitrary bytes to the strict JSON reader. Whatever it accepts must
// survive a round trip through the compact sorted writer unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "manifest/document.h"
#include "manifest/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zul::manifest;
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  auto doc = ParseDocument(in, kManifestMaxBytes, kManifestMaxDepth);
  if (!doc) return 0;
  const std::string once = WriteCompactSorted(*doc);
  // Escapes may lengthen the text, so the second read has room to spare.
  auto again = ParseDocument(once, 8 * kManifestMaxBytes, kManifestMaxDepth);
  if (!again || WriteCompactSorted(*again) != once) __builtin_trap();
  return 0;
}
