// ParsePNG on arbitrary bytes. Beyond "no crash": an accepted cartridge
// rebuilds byte for byte from its cover and payload, and its cover decodes
// completely with the PNG decoder.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cartridge/error.h"
#include "cartridge/png.h"
#include "cartridge/png_codec.h"
#include "crc_repair.h"

using namespace zul::cartridge;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const zul::Result<PNG> png = ParsePNG(input);
  if (!png) {
    // every refusal is coded, or the ordinary-PNG sentinel
    if (!zul::errors::CodeOf(png.error()) && !zul::errors::Is(png.error(), ErrOrdinaryPNG()))
      __builtin_trap();
    return 0;
  }
  const zul::Result<std::string> rebuilt = BuildPNG(png->Cover(), png->zip);
  if (!rebuilt || *rebuilt != input) __builtin_trap();
  if (!decodePNG(png->Cover(), kMaxCoverDimension)) __builtin_trap();
  return 0;
}

// Three mutations in four get their chunk CRCs repaired.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int seed) {
  size = LLVMFuzzerMutate(data, size, max_size);
  if (seed % 4 != 0) zul::fuzz::RepairPNG(data, size, false);
  return size;
}
