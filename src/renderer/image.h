// Internal: decoding of page images (PNG or JPEG, told apart by content)
// into pixels that are re-encoded, so stored image bytes never reach a page.
#ifndef ZUL_RENDERER_IMAGE_H_
#define ZUL_RENDERER_IMAGE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "cartridge/png_codec.h"

namespace zul::renderer {

// The decoded image when data is a PNG or JPEG whose width and height are 1
// to maxSide and whose pixel count is at most pixelAllowance; the header is
// judged before any pixel is decoded.
std::optional<cartridge::RGBAImage> decodeImage(std::string_view data, uint32_t maxSide, uint64_t pixelAllowance);

// The component planes of a JPEG as its decoder computes them before
// upsampling and colour conversion (Y, then Cb and Cr at their sampling, no
// row padding), with the header's colour space and subsampling; the same
// bounds and scan limit as decodeImage.
struct JPEGPlanes {
  int colorspace = 0;
  int subsampling = 0;
  size_t size = 0;
  std::unique_ptr<unsigned char[]> bytes;  // not zeroed first: the decoder writes every byte

  bool operator==(const JPEGPlanes& other) const;
};
std::optional<JPEGPlanes> decodeJPEGPlanes(std::string_view data, uint32_t maxSide, uint64_t pixelAllowance);

}  // namespace zul::renderer

#endif  // ZUL_RENDERER_IMAGE_H_
