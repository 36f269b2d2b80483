// Page images on arbitrary bytes: PNG or JPEG, told apart by content. An
// accepted image is within the side and pixel bounds with one RGBA pixel per
// four bytes, re-encodes, and its re-encoding decodes to the same pixels.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cartridge/png_codec.h"
#include "renderer/image.h"

namespace {

// Small bounds keep each run fast; the pixel allowance is below the square
// of the side so that both limits are reachable.
constexpr uint32_t kSide = 256;
constexpr uint64_t kAllowance = 16384;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace cartridge = zul::cartridge;
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const auto image = zul::renderer::decodeImage(in, kSide, kAllowance);
  if (!image) return 0;
  const uint64_t pixels = uint64_t{image->width} * image->height;
  if (image->width < 1 || image->height < 1 || image->width > kSide || image->height > kSide ||
      pixels > kAllowance || image->pixels.size() != pixels * 4) {
    __builtin_trap();
  }
  const auto png = cartridge::encodePNG(*image);
  if (!png) __builtin_trap();
  const auto again = zul::renderer::decodeImage(*png, kSide, kAllowance);
  if (!again || again->width != image->width || again->height != image->height || again->pixels != image->pixels) {
    __builtin_trap();
  }
  return 0;
}
