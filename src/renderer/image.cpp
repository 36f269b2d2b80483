/*
 * Decodes page images only after their header size passes a side limit and a pixel allowance.
 * decodeImage picks PNG or JPEG by the leading signature bytes, and each decoder reads the width
 * and height first, refuses them through acceptable, and only then decodes RGBA pixels.
 * decodeJPEGPlanes stops at the component planes instead, and JPEGPlanes equality compares colour
 * space, subsampling and plane bytes. TurboJPEG handles are held by unique_ptr with tjCloser, so
 * each early return destroys them.
 */
#include "renderer/image.h"

#include <turbojpeg.h>

#include <cstring>
#include <memory>

namespace zul::renderer {
namespace {

constexpr std::string_view kPNGSignature = "\x89PNG\r\n\x1a\n";
constexpr std::string_view kJPEGStart = "\xff\xd8\xff";

// Both sides are at most maxSide, a uint32_t, so the uint64_t product cannot overflow. A negative
// int width from the JPEG header converts to a huge value and fails the maxSide test.
bool acceptable(uint64_t width, uint64_t height, uint32_t maxSide, uint64_t pixelAllowance) {
  return width >= 1 && height >= 1 && width <= maxSide && height <= maxSide && width * height <= pixelAllowance;
}

// The size comes from the header alone, so an oversized PNG is refused before decodePNG allocates
// any pixels.
std::optional<cartridge::RGBAImage> decodePNGImage(std::string_view data, uint32_t maxSide, uint64_t allowance) {
  auto size = cartridge::decodePNGSize(data);
  if (!size || !acceptable(size->width, size->height, maxSide, allowance)) return std::nullopt;
  auto image = cartridge::decodePNG(data, maxSide);
  if (!image) return std::nullopt;
  return std::move(*image);
}

struct tjCloser {
  void operator()(void* handle) const { tjDestroy(handle); }
};

std::optional<cartridge::RGBAImage> decodeJPEGImage(std::string_view data, uint32_t maxSide, uint64_t allowance) {
  std::unique_ptr<void, tjCloser> handle(tjInitDecompress());
  if (!handle) return std::nullopt;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(handle.get(), bytes, data.size(), &width, &height, &subsampling, &colorspace) != 0 ||
      !acceptable(width, height, maxSide, allowance)) {
    return std::nullopt;
  }
  cartridge::RGBAImage image;
  image.width = static_cast<uint32_t>(width);
  image.height = static_cast<uint32_t>(height);
  // Four bytes per pixel, allocated only after the header passed: a 100 by 50 image takes 20,000
  // bytes.
  image.pixels.resize(size_t{image.width} * image.height * 4);
  // A progressive image with hundreds of scans costs a full pass each;
  // LIMITSCANS refuses it instead.
  if (tjDecompress2(handle.get(), bytes, data.size(), image.pixels.data(), width, 0, height, TJPF_RGBA,
                    TJFLAG_LIMITSCANS) != 0 &&
      tjGetErrorCode(handle.get()) != TJERR_WARNING) {
    return std::nullopt;
  }
  // A nonzero return whose error code is only a warning still yields the pixels as decoded.
  return image;
}

}  // namespace

bool JPEGPlanes::operator==(const JPEGPlanes& other) const {
  return colorspace == other.colorspace && subsampling == other.subsampling && size == other.size &&
         (size == 0 || std::memcmp(bytes.get(), other.bytes.get(), size) == 0);
}

std::optional<JPEGPlanes> decodeJPEGPlanes(std::string_view data, uint32_t maxSide, uint64_t pixelAllowance) {
  if (!data.starts_with(kJPEGStart)) return std::nullopt;
  std::unique_ptr<void, tjCloser> handle(tjInitDecompress());
  if (!handle) return std::nullopt;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  int width = 0, height = 0;
  JPEGPlanes planes;
  if (tjDecompressHeader3(handle.get(), bytes, data.size(), &width, &height, &planes.subsampling,
                          &planes.colorspace) != 0 ||
      !acceptable(width, height, maxSide, pixelAllowance) || planes.subsampling < 0) {
    return std::nullopt;
  }
  // A padding of 1 means no row padding. The function returns -1 on failure.
  const unsigned long size = tjBufSizeYUV2(width, 1, height, planes.subsampling);
  if (size == static_cast<unsigned long>(-1)) return std::nullopt;
  planes.size = size;
  planes.bytes.reset(new unsigned char[size]);
  if (tjDecompressToYUV2(handle.get(), bytes, data.size(), planes.bytes.get(), width, 1, height,
                         TJFLAG_LIMITSCANS) != 0 &&
      tjGetErrorCode(handle.get()) != TJERR_WARNING) {
    return std::nullopt;
  }
  return planes;
}

std::optional<cartridge::RGBAImage> decodeImage(std::string_view data, uint32_t maxSide, uint64_t pixelAllowance) {
  // Anything with neither signature yields nothing.
  if (data.starts_with(kPNGSignature)) return decodePNGImage(data, maxSide, pixelAllowance);
  if (data.starts_with(kJPEGStart)) return decodeJPEGImage(data, maxSide, pixelAllowance);
  return std::nullopt;
}

}  // namespace zul::renderer
