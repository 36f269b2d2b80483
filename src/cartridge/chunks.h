// Internal: the PNG chunk walk shared by the container operations.
#ifndef ZUL_CARTRIDGE_CHUNKS_H_
#define ZUL_CARTRIDGE_CHUNKS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace zul::cartridge {

inline constexpr std::string_view kPNGSignature{"\x89PNG\r\n\x1a\n", 8};
inline constexpr size_t kChunkFraming = 12;  // length, type, CRC
inline constexpr size_t kMaxChunks = 1024;
inline constexpr size_t kIHDRSize = 13;

// One chunk of a PNG: its type, a view of its data in the input, and the
// byte positions of the whole chunk (framing included, end exclusive).
struct chunk {
  std::string_view type;
  std::string_view data;
  size_t start = 0;
  size_t end = 0;
};

// Walks the chunks of a PNG from its signature to an IEND that ends exactly
// at the end of the input, checking framing, type letters and CRCs, that
// IHDR comes first with 13 bytes and that there is an IDAT. Failures are
// cartridge Errors with op "png".
Result<std::vector<chunk>> parseChunks(std::string_view data);

// Reads a big-endian 32-bit value at p.
inline uint32_t readBE32(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | uint32_t{b[3]};
}

// Appends v as four big-endian bytes.
inline void appendBE32(std::string& out, uint32_t v) {
  const char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                     static_cast<char>(v)};
  out.append(b, 4);
}

// Appends one framed chunk: length, type, data, CRC-32 of type and data.
void appendChunk(std::string& out, std::string_view type, std::string_view data);

}  // namespace zul::cartridge

#endif  // ZUL_CARTRIDGE_CHUNKS_H_
