// Internal: the image data check of a cover.
#ifndef ZUL_CARTRIDGE_IDAT_H_
#define ZUL_CARTRIDGE_IDAT_H_

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/result.h"

namespace zul::cartridge {

// Checks that the IDAT data, read in order as one stream, is one zlib stream
// that expands to exactly height filtered scanlines of width * channels
// bytes, each led by a filter type 0 to 4, with a valid checksum and nothing
// after it. Failures are "INVALID_PNG" with op "png".
Status validateIDAT(std::span<const std::string_view> pieces, uint32_t width, uint32_t height,
                    uint32_t channels);

}  // namespace zul::cartridge

#endif  // ZUL_CARTRIDGE_IDAT_H_
