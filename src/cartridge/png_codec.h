// Internal: PNG decoding into 8-bit RGBA and encoding from it, over libpng.
#ifndef ZUL_CARTRIDGE_PNG_CODEC_H_
#define ZUL_CARTRIDGE_PNG_CODEC_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace zul::cartridge {

// An image of 8-bit, non-premultiplied RGBA pixels, rows top to bottom.
struct RGBAImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4 bytes
};

// The dimensions from a PNG's header. Failures are plain errors with the
// decoder's message.
struct PNGSize {
  uint32_t width = 0;
  uint32_t height = 0;
};
Result<PNGSize> decodePNGSize(std::string_view data);

// Decodes any PNG the decoder can read (grey, palette, 16-bit, interlaced,
// with or without alpha or a transparent colour) into RGBA. Samples are
// taken as stored, with no gamma or colour-space conversion; 16-bit samples
// keep their high byte; low bit depths are scaled to the full 8-bit range.
// Images wider or taller than maxDimension are refused before any pixel is
// decoded. Failures are plain errors with the decoder's message.
Result<RGBAImage> decodePNG(std::string_view data, uint32_t maxDimension);

// Encodes an image as a non-interlaced 8-bit PNG with only IHDR, IDAT and
// IEND: colour type 2 (RGB) when every pixel is opaque, else 6 (RGBA).
Result<std::string> encodePNG(const RGBAImage& image);

}  // namespace zul::cartridge

#endif  // ZUL_CARTRIDGE_PNG_CODEC_H_
