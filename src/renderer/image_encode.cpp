#include "renderer/image_encode.h"

#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <csetjmp>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/base64.h"
#include "renderer/image.h"

namespace zul::renderer {
namespace {

constexpr std::string_view kPNGAddress = "data:image/png;base64,";
constexpr std::string_view kJPEGAddress = "data:image/jpeg;base64,";
constexpr std::string_view kJPEGStart = "\xff\xd8\xff";

// libpng reports errors by longjmp: the function that calls setjmp holds
// only trivially destructible locals; owning objects live in its caller.
struct sink {
  std::string out;
  size_t limit = 0;
};

void onError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void onWarning(png_structp, png_const_charp) {}
void flushNothing(png_structp) {}

void writeBytes(png_structp png, png_bytep data, png_size_t n) {
  auto* s = static_cast<sink*>(png_get_io_ptr(png));
  if (n > s->limit - s->out.size()) png_error(png, "image exceeds the page's image budget");
  s->out.append(reinterpret_cast<const char*>(data), n);
}

// Filtering every row with Up costs one subtraction per byte, where the
// adaptive choice tries all five filters; Up still takes most of the
// redundancy of photographs and drawings. Level 1 deflates several times
// faster than the default level for output a little larger.
bool writePNG(png_structp png, png_infop info, const cartridge::RGBAImage& image, bool opaque, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  png_set_IHDR(png, info, image.width, image.height, 8, opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  if (opaque) png_set_filler(png, 0, PNG_FILLER_AFTER);  // rows stay RGBA; the encoder drops the fourth byte
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

struct pngWriter {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~pngWriter() { png_destroy_write_struct(png != nullptr ? &png : nullptr, info != nullptr ? &info : nullptr); }
};

struct tjCloser {
  void operator()(void* handle) const { tjDestroy(handle); }
};

struct tjBuffer {
  unsigned char* data = nullptr;
  ~tjBuffer() { tjFree(data); }
};

// The largest binary size whose Base64 form, after prefix, fits in limit.
size_t binaryLimit(std::string_view prefix, size_t limit) {
  return limit < prefix.size() ? 0 : (limit - prefix.size()) / 4 * 3;
}

}  // namespace

std::optional<std::string> encodeFastPNG(const cartridge::RGBAImage& image, size_t limit) {
  if (image.pixels.size() != size_t{image.width} * image.height * 4) return std::nullopt;
  bool opaque = true;
  for (size_t i = 3; i < image.pixels.size() && opaque; i += 4) opaque = image.pixels[i] == 0xff;
  sink s;
  s.limit = limit;
  pngWriter w;
  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
  if (w.png == nullptr) return std::nullopt;
  w.info = png_create_info_struct(w.png);
  if (w.info == nullptr) return std::nullopt;
  png_set_write_fn(w.png, &s, writeBytes, flushNothing);
  // libpng takes non-const row pointers but only reads them when writing.
  std::vector<png_bytep> rows(image.height);
  auto* pixels = const_cast<uint8_t*>(image.pixels.data());
  for (uint32_t y = 0; y < image.height; y++) rows[y] = pixels + size_t{y} * image.width * 4;
  if (!writePNG(w.png, w.info, image, opaque, rows.data())) return std::nullopt;
  return std::move(s.out);
}

std::optional<std::string> transcodeJPEG(std::string_view jpeg, size_t limit) {
  std::unique_ptr<void, tjCloser> handle(tjInitTransform());
  if (!handle) return std::nullopt;
  const auto* bytes = reinterpret_cast<const unsigned char*>(jpeg.data());
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(handle.get(), bytes, jpeg.size(), &width, &height, &subsampling, &colorspace) != 0 ||
      (colorspace != TJCS_YCbCr && colorspace != TJCS_GRAY)) {
    return std::nullopt;
  }
  tjtransform transform{};
  transform.op = TJXOP_NONE;
  transform.options = TJXOPT_COPYNONE;
  tjBuffer out;
  unsigned long size = 0;
  // A warning means damaged data the decoder papered over: the pixels it
  // gave are shown as a PNG instead.
  if (tjTransform(handle.get(), bytes, jpeg.size(), 1, &out.data, &size, &transform, TJFLAG_LIMITSCANS) != 0 ||
      size > limit) {
    return std::nullopt;
  }
  return std::string(reinterpret_cast<const char*>(out.data), size);
}

namespace {

// A JPEG rewritten from the coefficients of another and the pixels it
// decodes to.
struct rewrite {
  std::optional<std::string> jpeg;
  std::optional<cartridge::RGBAImage> image;
};

rewrite rewriteJPEG(std::string_view data, uint32_t maxSide, uint64_t pixels, size_t limit) {
  rewrite r;
  r.jpeg = transcodeJPEG(data, binaryLimit(kJPEGAddress, limit));
  if (r.jpeg) r.image = decodeImage(*r.jpeg, maxSide, pixels);
  return r;
}

// The rewritten JPEG when it decodes to exactly image: some damaged or
// unusual JPEGs (a damaged code table, progressive scans that leave
// coefficient bits out) read cleanly yet decode differently once
// rewritten, and those are shown as a PNG of image instead.
std::optional<std::string> addressOf(const cartridge::RGBAImage& image, const rewrite& r, size_t limit) {
  if (r.jpeg && r.image && r.image->width == image.width && r.image->height == image.height &&
      r.image->pixels == image.pixels) {
    return std::string(kJPEGAddress) + platform::Base64Encode(*r.jpeg);
  }
  auto png = encodeFastPNG(image, binaryLimit(kPNGAddress, limit));
  if (!png) return std::nullopt;
  return std::string(kPNGAddress) + platform::Base64Encode(*png);
}

}  // namespace

std::optional<std::string> imageAddress(std::string_view data, const cartridge::RGBAImage& image, size_t limit) {
  rewrite r;
  if (data.starts_with(kJPEGStart)) {
    r = rewriteJPEG(data, std::max(image.width, image.height), uint64_t{image.width} * image.height, limit);
  }
  return addressOf(image, r, limit);
}

PageImage encodePageImage(std::string_view data, uint32_t maxSide, uint64_t pixelAllowance, size_t limit) {
  if (!data.starts_with(kJPEGStart)) {
    auto image = decodeImage(data, maxSide, pixelAllowance);
    if (!image) return {};
    return PageImage{imageAddress(data, *image, limit), uint64_t{image->width} * image->height};
  }
  // The header is judged before any scan is read, by either side below.
  std::unique_ptr<void, tjCloser> handle(tjInitDecompress());
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (!handle ||
      tjDecompressHeader3(handle.get(), reinterpret_cast<const unsigned char*>(data.data()), data.size(), &width,
                          &height, &subsampling, &colorspace) != 0 ||
      width < 1 || height < 1 || static_cast<uint64_t>(width) > maxSide || static_cast<uint64_t>(height) > maxSide ||
      static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > pixelAllowance) {
    return {};
  }
  const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  // The rewrite and its decoding need nothing of the image's own decoding,
  // so they run beside it. Both sides are decoded only to their component
  // planes: the pixels are computed from the planes alone, for both alike
  // (same sampling, same colour space), so equal planes show equal pixels.
  std::optional<std::string> jpeg;
  std::optional<JPEGPlanes> rewritten;
  auto rewriteIt = [&] {
    jpeg = transcodeJPEG(data, binaryLimit(kJPEGAddress, limit));
    if (jpeg) rewritten = decodeJPEGPlanes(*jpeg, maxSide, pixels);
  };
  std::thread beside;
  try {
    beside = std::thread(rewriteIt);
  } catch (const std::system_error&) {
    rewriteIt();  // no thread to be had: one after the other
  }
  auto planes = decodeJPEGPlanes(data, maxSide, pixelAllowance);
  if (beside.joinable()) beside.join();
  if (jpeg && planes && rewritten && *planes == *rewritten) {
    return PageImage{std::string(kJPEGAddress) + platform::Base64Encode(*jpeg), pixels};
  }
  // Otherwise the pixels themselves: a PNG of them, or the rewrite when
  // the planes could not be compared and its pixels are the same.
  auto image = decodeImage(data, maxSide, pixelAllowance);
  if (!image) return PageImage{std::nullopt, planes || rewritten ? pixels : 0};
  rewrite r;
  if (jpeg && !(planes && rewritten)) r = rewrite{jpeg, decodeImage(*jpeg, maxSide, pixels)};
  return PageImage{addressOf(*image, r, limit), pixels};
}

}  // namespace zul::renderer
