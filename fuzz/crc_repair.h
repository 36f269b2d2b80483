// Help for the fuzzers of checksummed inputs. Nearly every mutation of a
// chunk or of a stored ZIP entry breaks its CRC-32, so the input stops at the
// first CRC check and the code behind it is never reached. These helpers
// write the CRC fields back to match the mutated bytes; a target's custom
// mutator applies them to most (not all) mutated inputs, so the CRC checks
// themselves stay exercised.
#ifndef ZUL_FUZZ_CRC_REPAIR_H_
#define ZUL_FUZZ_CRC_REPAIR_H_

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>

namespace zul::fuzz {

inline uint32_t le16At(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }
inline uint32_t le32At(const uint8_t* p) { return le16At(p) | le16At(p + 2) << 16; }
inline uint32_t be32At(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
inline void putLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void putBE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// Sets the CRC of every stored entry, in its local header and in the central
// record that points at it, to the CRC of its data. Walks local records from
// offset zero and stops at the first that does not frame.
inline void RepairStoredZIP(uint8_t* z, size_t n) {
  std::map<uint32_t, uint32_t> crcAt;  // local offset -> CRC
  size_t p = 0;
  while (n - p >= 30 && le32At(z + p) == 0x04034B50) {
    const uint32_t method = le16At(z + p + 8);
    const uint32_t compressed = le32At(z + p + 18);
    const size_t data = p + 30 + le16At(z + p + 26) + le16At(z + p + 28);
    if (data > n || compressed > n - data) return;
    if (method == 0) {
      const auto crc = static_cast<uint32_t>(crc32(0, z + data, compressed));
      putLE32(z + p + 14, crc);
      crcAt[static_cast<uint32_t>(p)] = crc;
    }
    p = data + compressed;
  }
  while (p <= n && n - p >= 46 && le32At(z + p) == 0x02014B50) {
    if (auto it = crcAt.find(le32At(z + p + 42)); it != crcAt.end()) putLE32(z + p + 16, it->second);
    p += 46 + le16At(z + p + 28) + le16At(z + p + 30) + le16At(z + p + 32);
  }
}

// Sets the CRC of every framed chunk of a PNG; with zip, the stored entries
// of a zuLT payload are repaired first.
inline void RepairPNG(uint8_t* d, size_t n, bool zip) {
  if (n < 8) return;
  for (size_t pos = 8; n - pos >= 12;) {
    const uint32_t length = be32At(d + pos);
    if (length > n - pos - 12) return;
    if (zip && std::memcmp(d + pos + 4, "zuLT", 4) == 0) RepairStoredZIP(d + pos + 8, length);
    putBE32(d + pos + 8 + length, static_cast<uint32_t>(crc32(0, d + pos + 4, 4 + length)));
    pos += 12 + length;
  }
}

}  // namespace zul::fuzz

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

#endif  // ZUL_FUZZ_CRC_REPAIR_H_
