// Feeds arbitrary bytes to the manifest rules, against a fixed payload.
// Also checks preparation: a prepared manifest always validates, and
// preparing it again gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "manifest/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zul::manifest;
  static const std::string kIndex = "# Hello\n";
  static const std::string kCover(64, 'a');
  const std::vector<FileView> resources = {{"index.md", kIndex}};
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  (void)Validate(in, resources, kCover, false);
  (void)Validate(in, resources, kCover, true);
  auto prepared = Prepare(in, resources, kCover, false, "");
  if (!prepared) return 0;
  if (!Validate(prepared->bytes, resources, kCover, false)) __builtin_trap();
  auto again = Prepare(prepared->bytes, resources, kCover, false, "");
  if (!again || again->bytes != prepared->bytes) __builtin_trap();
  return 0;
}
