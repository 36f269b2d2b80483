// A signed cartridge of nearly 2 MiB: a cover of random pixels, which no
// compression shrinks.
#ifndef ZUL_TESTS_CLI_BIG_CARTRIDGE_H_
#define ZUL_TESTS_CLI_BIG_CARTRIDGE_H_

#include <random>
#include <string>

#include "cartridge/png_codec.h"
#include "evaluation/cartridge.h"

namespace zul::testing {

// Gives the packed bytes, or an empty string when packing fails; the version goes into the
// manifest, so calls with different versions pack different manifests.
inline std::string BigCartridge(const std::string& private_key, int64_t version = 1) {
  cartridge::RGBAImage img;
  img.width = 690;
  img.height = 690;
  // Four bytes per pixel: 690 × 690 × 4 = 1,904,400 bytes of raw pixels.
  img.pixels.resize(size_t{img.width} * img.height * 4);
  // A fixed seed, so every call draws the same pixels.
  std::mt19937 random(7);
  for (uint8_t& p : img.pixels) p = static_cast<uint8_t>(random());
  const std::string manifest =
      R"({"format":1,"protocol":"zul/1","name":"big","title":"Big","profile":"text","type":"article",)"
      R"("version":)" + std::to_string(version) + R"(,"entrypoint":"index.md"})";
  auto packed = evaluation::Pack(*cartridge::encodePNG(img), manifest, {{"index.md", "# big\n"}}, private_key, evaluation::kDeflate);
  return packed ? *packed : std::string();
}

}  // namespace zul::testing

#endif  // ZUL_TESTS_CLI_BIG_CARTRIDGE_H_
