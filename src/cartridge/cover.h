// Bringing an arbitrary PNG image into the cover profile.
#ifndef ZUL_CARTRIDGE_COVER_H_
#define ZUL_CARTRIDGE_COVER_H_

#include <string>
#include <string_view>

#include "platform/result.h"

namespace zul::cartridge {

// Returns cover bytes that satisfy the cover profile. An image that already
// satisfies it comes back byte for byte; any other PNG the decoder can read
// (grey, palette, 16-bit, interlaced, with or without alpha) is re-encoded
// as 8-bit RGB when fully opaque, RGBA otherwise, with only IHDR, IDAT and
// IEND, keeping its pixels (16-bit samples reduced to their high byte).
// Fails with a cartridge Error (op "cover", or "png" from the container
// checks); an image that already carries a payload fails with
// "INVALID_CHUNK".
Result<std::string> NormalizeCover(std::string_view image);

}  // namespace zul::cartridge

#endif  // ZUL_CARTRIDGE_COVER_H_
