/*
 * Frames and parses PNG chunks. parseChunks walks on from the signature, checking each chunk's
 * length against the remaining input, its four-letter type and its CRC, and keeps views into the
 * input. It stops at IEND, where checkComplete applies the whole-file rules, and appendChunk
 * writes the same framing back.
 */
#include "cartridge/chunks.h"

#include <fmt/format.h>

#include "cartridge/error.h"
#include "platform/digest.h"

namespace zul::cartridge {
namespace {

platform::Error fail(platform::Code code, std::string detail) {
  return Failure(code, kOpPNG, std::move(detail));
}

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The checks that apply once IEND is reached.
Status checkComplete(const std::vector<chunk>& chunks, size_t inputSize) {
  // Called only after IEND was pushed, so the vector is non-empty and back() is IEND.
  const chunk& iend = chunks.back();
  if (!iend.data.empty() || iend.end != inputSize) {
    return Fail(fail(kInvalidChunk, "IEND must be empty and end exactly at EOF"));
  }
  if (chunks.front().type != "IHDR" || chunks.front().data.size() != kIHDRSize) {
    return Fail(fail(kInvalidPNG, "IHDR must be first and contain 13 bytes"));
  }
  for (const chunk& c : chunks) {
    if (c.type == "IDAT") return {};
  }
  return Fail(fail(kInvalidPNG, "PNG contains no IDAT"));
}

}  // namespace

void appendChunk(std::string& out, std::string_view type, std::string_view data) {
  appendBE32(out, static_cast<uint32_t>(data.size()));
  out.append(type);
  out.append(data);
  // The CRC covers type then data: the type's CRC seeds the data's CRC, matching the check in
  // parseChunks.
  appendBE32(out, platform::Crc32(data, platform::Crc32(type)));
}

Result<std::vector<chunk>> parseChunks(std::string_view data) {
  if (data.size() < kPNGSignature.size() || data.substr(0, kPNGSignature.size()) != kPNGSignature) {
    return Fail(fail(kNotPNG, "invalid PNG signature"));
  }
  std::vector<chunk> chunks;
  size_t pos = kPNGSignature.size();
  for (size_t n = 0; n < kMaxChunks; n++) {
    // pos never passes data.size(): it starts at 8 after the signature check and moves only to an
    // end already checked to fit.
    const size_t left = data.size() - pos;
    if (left < kChunkFraming) return Fail(fail(kInvalidPNG, "truncated chunk header"));
    const uint32_t length = readBE32(data.data() + pos);
    // Written as a subtraction from left, which is at least the framing here, so no sum can wrap.
    // For example, 20 bytes left allow at most 8 data bytes.
    if (length > left - kChunkFraming) {
      return Fail(fail(kInvalidChunk, "chunk length exceeds remaining input"));
    }
    const std::string_view type = data.substr(pos + 4, 4);
    for (char c : type) {
      if (!isLetter(c)) return Fail(fail(kInvalidChunk, "non-ASCII chunk type"));
    }
    const std::string_view body = data.substr(pos + 8, length);
    const uint32_t stored = readBE32(data.data() + pos + 8 + length);
    if (stored != platform::Crc32(body, platform::Crc32(type))) {
      return Fail(fail(kInvalidChunk, fmt::format("{} CRC mismatch", type)));
    }
    const size_t end = pos + kChunkFraming + length;
    chunks.push_back(chunk{type, body, pos, end});
    if (type == "IEND") {
      ZUL_RETURN_IF_ERROR(checkComplete(chunks, data.size()));
      return chunks;
    }
    pos = end;
  }
  return Fail(fail(kLimitExceeded, "too many chunks"));
}

}  // namespace zul::cartridge
