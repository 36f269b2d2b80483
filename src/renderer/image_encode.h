// Internal: the fresh encodings that carry a decoded page image into the
// page, so the stored image bytes never reach it.
#ifndef ZUL_RENDERER_IMAGE_ENCODE_H_
#define ZUL_RENDERER_IMAGE_ENCODE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cartridge/png_codec.h"

namespace zul::renderer {

// A PNG of the pixels (RGB when every pixel is opaque, else RGBA), written
// for speed: zlib level 1 and the Up filter on every row. Nothing when the
// encoding would exceed limit bytes; the encoder stops as soon as it does.
std::optional<std::string> encodeFastPNG(const cartridge::RGBAImage& image, size_t limit);

// A JPEG written afresh from the DCT coefficients of jpeg, which must have
// decoded cleanly: new headers and entropy-coded data, the same quantised
// coefficients and tables, no other markers (no metadata, no colour
// profile, no orientation), so any decoder shows the pixels it would show
// for jpeg itself without its metadata. Only for YCbCr and greyscale
// images; nothing for any other, or when the result exceeds limit bytes.
std::optional<std::string> transcodeJPEG(std::string_view jpeg, size_t limit);

// The "data:" address of the re-encoding of data, whose decoded pixels are
// image: a JPEG stays a JPEG (transcoded) when the rewrite decodes to
// exactly image, everything else is a fast PNG. Nothing when the address
// would exceed limit bytes.
std::optional<std::string> imageAddress(std::string_view data, const cartridge::RGBAImage& image, size_t limit);

// A page image: its data address, and the pixels decoded to make it,
// counted whether or not the address fitted.
struct PageImage {
  std::optional<std::string> address;
  uint64_t pixels = 0;
};

// The page image of data, a PNG or JPEG whose width and height are 1 to
// maxSide and whose pixel count is at most pixelAllowance (judged from the
// header before anything is decoded): what imageAddress makes of its
// decoded pixels, within limit bytes. For a JPEG the rewrite and its check
// decoding run on a thread of their own beside the image's decoding. No
// address when the image is unusable or does not fit.
PageImage encodePageImage(std::string_view data, uint32_t maxSide, uint64_t pixelAllowance, size_t limit);

}  // namespace zul::renderer

#endif  // ZUL_RENDERER_IMAGE_ENCODE_H_
