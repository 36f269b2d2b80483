// Page images on arbitrary bytes: PNG or JPEG, told apart by content. An
// accepted image is within the side and pixel bounds with one RGBA pixel per
// four bytes, and its re-encoding for the page (a rewritten JPEG, checked
// beside the decoding, or a fresh PNG) decodes to the same pixels; nothing
// that does not decode is ever shown.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/base64.h"
#include "renderer/image.h"
#include "renderer/image_encode.h"

namespace {

// Small bounds keep each run fast; the pixel allowance is below the square
// of the side so that both limits are reachable.
constexpr uint32_t kSide = 256;
constexpr uint64_t kAllowance = 16384;
// Far above any encoding of kAllowance pixels.
constexpr size_t kAddressLimit = 1u << 22;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const auto shown = zul::renderer::encodePageImage(in, kSide, kAllowance, kAddressLimit);
  const auto image = zul::renderer::decodeImage(in, kSide, kAllowance);
  if (!image) {
    if (shown.address) __builtin_trap();
    return 0;
  }
  const uint64_t pixels = uint64_t{image->width} * image->height;
  if (image->width < 1 || image->height < 1 || image->width > kSide || image->height > kSide ||
      pixels > kAllowance || image->pixels.size() != pixels * 4) {
    __builtin_trap();
  }
  const auto& address = shown.address;
  if (!address || shown.pixels != pixels) __builtin_trap();
  const size_t comma = address->find(',');
  if (comma == std::string::npos) __builtin_trap();
  const auto encoded = zul::platform::Base64Decode(std::string_view(*address).substr(comma + 1));
  if (!encoded) __builtin_trap();
  const auto again = zul::renderer::decodeImage(*encoded, kSide, kAllowance);
  if (!again || again->width != image->width || again->height != image->height || again->pixels != image->pixels) {
    __builtin_trap();
  }
  return 0;
}
