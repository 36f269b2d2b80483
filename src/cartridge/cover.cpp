/*
 * Turns an arbitrary PNG into cover bytes. Oversized input and images already carrying a payload
 * are refused. Any image that BuildPNG accepts with a one-byte trial payload passes through
 * unchanged. Other images are decoded, re-encoded and tried with BuildPNG again.
 */
#include "cartridge/cover.h"

#include <fmt/format.h>

#include "cartridge/error.h"
#include "cartridge/png.h"
#include "cartridge/png_codec.h"

namespace zul::cartridge {
namespace {

platform::Error fail(platform::Code code, std::string detail) {
  return Failure(code, kOpCover, std::move(detail));
}

// A one-byte payload: enough for BuildPNG to check the cover profile.
constexpr std::string_view kTrialPayload{"\0", 1};

}  // namespace

Result<std::string> NormalizeCover(std::string_view image) {
  if (image.size() > kMaxCartridgeBytes) {
    return Fail(fail(kLimitExceeded, fmt::format("file exceeds {} bytes", kMaxCartridgeBytes)));
  }
  Result<PNG> existing = ParsePNG(image);
  // A successful parse means a zuLT chunk is present. Only the ordinary-PNG sentinel lets the
  // cover go on, and any other parse failure is returned as is.
  if (existing) return Fail(fail(kInvalidChunk, "cover already contains zuLT"));
  if (!platform::errors::Is(existing.error(), ErrOrdinaryPNG())) return Fail(existing.error());
  if (BuildPNG(image, kTrialPayload)) return std::string(image);

  Result<PNGSize> size = decodePNGSize(image);
  if (!size) return Fail(fail(kInvalidPNG, "cannot decode cover configuration: " + size.error().message()));
  // The header is checked before the full decode, so zero or oversized images are refused without
  // decoding pixels.
  if (size->width == 0 || size->height == 0 || size->width > kMaxCoverDimension ||
      size->height > kMaxCoverDimension) {
    return Fail(fail(kLimitExceeded, "invalid or excessive dimensions"));
  }
  Result<RGBAImage> pixels = decodePNG(image, kMaxCoverDimension);
  if (!pixels) return Fail(fail(kInvalidPNG, "cannot decode cover: " + pixels.error().message()));
  Result<std::string> encoded = encodePNG(*pixels);
  if (!encoded) return Fail(fail(kInvalidPNG, "cannot normalize cover: " + encoded.error().message()));
  if (Result<std::string> trial = BuildPNG(*encoded, kTrialPayload); !trial) {
    return Fail(fail(kInvalidPNG, "normalized cover is outside the v1 profile: " + trial.error().message()));
  }
  return std::move(*encoded);
}

}  // namespace zul::cartridge
