// Internal: the fresh encodings that carry a decoded page image into the
// page, so the stored image bytes never reach it.
#ifndef ZUL_RENDERER_IMAGE_ENCODE_H_
#define ZUL_RENDERER_IMAGE_ENCODE_H_

#include <cstddef>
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
// image: a JPEG stays a JPEG (transcoded), everything else is a fast PNG.
// Nothing when the address would exceed limit bytes.
std::optional<std::string> imageAddress(std::string_view data, const cartridge::RGBAImage& image, size_t limit);

}  // namespace zul::renderer

#endif  // ZUL_RENDERER_IMAGE_ENCODE_H_
