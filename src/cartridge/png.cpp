#include "cartridge/png.h"

#include <fmt/format.h>

#include <vector>

#include "cartridge/chunks.h"
#include "cartridge/error.h"
#include "cartridge/idat.h"
#include "platform/digest.h"

namespace zul::cartridge {
namespace {

constexpr std::string_view kPayloadType = "zuLT";

platform::Error fail(platform::Code code, std::string detail) {
  return Failure(code, kOpPNG, std::move(detail));
}

// The chunk sequence IHDR, IDAT..., zuLT, IEND. Returns the index of zuLT, or
// the failure.
Result<size_t> checkSequence(const std::vector<chunk>& chunks) {
  size_t payloads = 0;
  size_t at = 0;
  for (size_t i = 0; i < chunks.size(); i++) {
    if (chunks[i].type != kPayloadType) continue;
    if (++payloads == 2) return Fail(fail(kInvalidChunk, "duplicate zuLT chunk"));
    at = i;
  }
  if (payloads == 0) return Fail(ErrOrdinaryPNG());
  if (chunks.size() < 4 || at != chunks.size() - 2 || chunks[at].data.empty()) {
    return Fail(fail(kInvalidChunk, "zuLT must be non-empty and immediately before IEND"));
  }
  for (size_t i = 0; i < chunks.size(); i++) {
    const std::string_view want = i == 0 ? "IHDR" : i == at ? kPayloadType : i == at + 1 ? "IEND" : "IDAT";
    if (chunks[i].type != want) {
      return Fail(
          fail(kInvalidChunk, fmt::format("chunk {} is outside the v1 cover profile", chunks[i].type)));
    }
  }
  return at;
}

struct header {
  uint32_t width;
  uint32_t height;
  uint32_t channels;
};

Result<header> checkIHDR(std::string_view ihdr) {
  const uint32_t width = readBE32(ihdr.data());
  const uint32_t height = readBE32(ihdr.data() + 4);
  const auto depth = static_cast<unsigned char>(ihdr[8]);
  const auto colour = static_cast<unsigned char>(ihdr[9]);
  if (depth != 8 || (colour != 2 && colour != 6) || ihdr[10] != 0 || ihdr[11] != 0 || ihdr[12] != 0) {
    return Fail(fail(kInvalidPNG, "IHDR is outside the v1 cover profile"));
  }
  if (width == 0 || height == 0 || width > kMaxCoverDimension || height > kMaxCoverDimension) {
    return Fail(
        fail(kLimitExceeded, fmt::format("invalid or excessive cover dimensions {}x{}", width, height)));
  }
  return header{width, height, colour == 6 ? 4u : 3u};
}

}  // namespace

std::string Hash(std::string_view data) { return platform::Sha256Hex(data); }

Result<PNG> ParsePNG(std::string_view data) {
  if (data.size() > kMaxCartridgeBytes) {
    return Fail(fail(kLimitExceeded, fmt::format("file exceeds {} bytes", kMaxCartridgeBytes)));
  }
  ZUL_ASSIGN_OR_RETURN(const std::vector<chunk> chunks, parseChunks(data));
  ZUL_ASSIGN_OR_RETURN(const size_t at, checkSequence(chunks));
  ZUL_ASSIGN_OR_RETURN(const header h, checkIHDR(chunks.front().data));

  // The IDAT chunks are chunks 1 .. at-1, read in place as one stream.
  // With the chunk CRCs, the header, the zlib checksum, the exact row count
  // and every row's filter type checked, reconstructing the pixels cannot
  // fail, so the cover needs no second, complete decode here.
  std::vector<std::string_view> idat;
  idat.reserve(at - 1);
  for (size_t i = 1; i < at; i++) idat.push_back(chunks[i].data);
  ZUL_RETURN_IF_ERROR(validateIDAT(idat, h.width, h.height, h.channels));

  const chunk& payload = chunks[at];
  PNG png;
  png.original = data;
  png.zip = payload.data;
  png.cover_head = data.substr(0, payload.start);
  png.cover_tail = data.substr(payload.end);
  // The cartridge and its cover share everything before the zuLT chunk:
  // that part is hashed once.
  platform::Sha256Stream whole;
  whole.Update(png.cover_head);
  platform::Sha256Stream cover = whole;
  cover.Update(png.cover_tail);
  whole.Update(data.substr(payload.start));
  png.h_png = whole.FinishHex();
  png.h_cover = cover.FinishHex();
  png.h_zip = Hash(png.zip);
  png.width = h.width;
  png.height = h.height;
  return png;
}

std::string PNG::Cover() const {
  std::string out;
  out.reserve(cover_head.size() + cover_tail.size());
  out.append(cover_head);
  out.append(cover_tail);
  return out;
}

Result<std::string> BuildPNG(std::string_view cover, std::string_view payload) {
  if (payload.empty()) return Fail(fail(kInvalidZIP, "empty payload"));
  Result<PNG> existing = ParsePNG(cover);
  if (existing) return Fail(fail(kInvalidChunk, "cover already contains zuLT"));
  if (!platform::errors::Is(existing.error(), ErrOrdinaryPNG())) return Fail(existing.error());
  if (cover.size() + payload.size() + kChunkFraming > kMaxCartridgeBytes) {
    return Fail(fail(kLimitExceeded, fmt::format("cartridge exceeds {} bytes", kMaxCartridgeBytes)));
  }
  // The cover ends with its 12-byte IEND chunk (the chunk walk ensured it).
  std::string out;
  out.reserve(cover.size() + payload.size() + kChunkFraming);
  out.append(cover.substr(0, cover.size() - kChunkFraming));
  appendChunk(out, kPayloadType, payload);
  out.append(cover.substr(cover.size() - kChunkFraming));
  if (Result<PNG> check = ParsePNG(out); !check) {
    return Fail(platform::errors::Wrap(check.error(), "producer validation: "));
  }
  return out;
}

}  // namespace zul::cartridge
