// The cartridge container: a PNG image (the cover) that carries the ZIP
// payload in one zuLT chunk placed immediately before IEND.
//
// Layout: the PNG signature, IHDR (13 bytes), one or more IDAT, zuLT (the
// whole payload, at least 1 byte), IEND (empty, ending the file). No other
// chunk is allowed. The cover profile: 1 to 2048 pixels each way, 8-bit RGB
// (colour type 2) or RGBA (6), no interlace, and an image stream that
// expands to exactly the expected scanlines with nothing left over.
#ifndef ZUL_CARTRIDGE_PNG_H_
#define ZUL_CARTRIDGE_PNG_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace zul::cartridge {

// The largest cartridge, in bytes (2 MiB).
inline constexpr size_t kMaxCartridgeBytes = 2097152;
// The largest cover width and height, in pixels.
inline constexpr uint32_t kMaxCoverDimension = 2048;

// A parsed cartridge. The byte strings are views into the input, which
// must outlive the record; nothing of the input is copied.
struct PNG {
  std::string_view original;  // the whole cartridge
  std::string_view zip;       // the zuLT chunk's data: the payload
  // The cover, the cartridge without its zuLT chunk, is everything before
  // that chunk followed by everything after it (the IEND chunk).
  std::string_view cover_head;
  std::string_view cover_tail;
  std::string h_png;    // H_png: SHA-256 of original, 64 lower-case hex digits
  std::string h_zip;    // H_zip: SHA-256 of zip
  std::string h_cover;  // H_cover: SHA-256 of the cover
  uint32_t width = 0;   // from IHDR
  uint32_t height = 0;  // from IHDR

  // The cover's bytes, joined.
  std::string Cover() const;
};

// Splits a cartridge into cover, payload and hashes after checking the
// container and the cover profile. A structurally sound PNG without a zuLT
// chunk fails with exactly ErrOrdinaryPNG(); every other failure is a
// cartridge Error with op "png".
Result<PNG> ParsePNG(std::string_view data);

// Inserts payload as a zuLT chunk before the IEND of cover (a PNG without
// zuLT) and checks the result with ParsePNG; a failure of that check is
// wrapped as "producer validation: ..." and keeps its code.
Result<std::string> BuildPNG(std::string_view cover, std::string_view payload);

// The lower-case hexadecimal SHA-256 of data (the form of all three hashes).
std::string Hash(std::string_view data);

}  // namespace zul::cartridge

#endif  // ZUL_CARTRIDGE_PNG_H_
