/*
 * Draws the default cover as nested, fully opaque grey rectangles on a fixed-size RGBA canvas and
 * encodes the result as PNG. Each fill paints over the ones before it, so the order of the calls
 * decides the picture.
 */
#include "cli/cover.h"

#include "cartridge/png_codec.h"

namespace zul::cli {
namespace {

constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 200;

// Paints [x0, x1) x [y0, y1) in one grey level, fully opaque.
void fill(cartridge::RGBAImage& img, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint8_t level) {
  for (uint32_t y = y0; y < y1; y++) {
    for (uint32_t x = x0; x < x1; x++) {
      // Pixels are stored row by row, 4 bytes each, with rows width pixels long; e.g. (x 12, y 1)
      // starts at byte (1 * 320 + 12) * 4 = 1328.
      uint8_t* p = &img.pixels[(static_cast<size_t>(y) * img.width + x) * 4];
      p[0] = p[1] = p[2] = level;
      p[3] = 255;
    }
  }
}

}  // namespace

Result<std::string> makeCover() {
  cartridge::RGBAImage img;
  img.width = kWidth;
  img.height = kHeight;
  img.pixels.resize(static_cast<size_t>(kWidth) * kHeight * 4);
  fill(img, 0, 0, kWidth, kHeight, 255);
  // Black first, then white inside it, which leaves a 4-pixel black frame from 12 to 16 on each
  // side.
  fill(img, 12, 12, 308, 188, 0);
  fill(img, 16, 16, 304, 184, 255);
  fill(img, 48, 48, 272, 112, 0);
  return cartridge::encodePNG(img);
}

}  // namespace zul::cli
