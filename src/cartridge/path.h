// The one rule for resource names: every payload entry, every file named in
// a manifest, the file part of an address and every name written on
// extraction.
#ifndef ZUL_CARTRIDGE_PATH_H_
#define ZUL_CARTRIDGE_PATH_H_

#include <string_view>

#include "platform/result.h"

namespace zul::cartridge {

// A resource path is 1 to 240 bytes in 1 to 8 "/"-separated segments of
// a-z, 0-9 and (not first) "-", "." and "_", not ending with "." and not a
// reserved device name. Fails with a plain error naming the first rule broken.
Status ValidatePath(std::string_view path);

}  // namespace zul::cartridge

#endif  // ZUL_CARTRIDGE_PATH_H_
