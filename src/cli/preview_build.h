// Building a publication directory into a cartridge in memory, for the live
// preview of `zul open DIRECTORY`.
#ifndef ZUL_CLI_PREVIEW_BUILD_H_
#define ZUL_CLI_PREVIEW_BUILD_H_

#include <string>

#include "platform/result.h"
#include "evaluation/cartridge.h"

namespace zul::cli {

// The cover a preview packs: the directory's cover.png, as `zul init` lays
// it out and as `pack --cover DIRECTORY/cover.png` reads it; the default
// cover when the directory has none.
inline constexpr char kPreviewCover[] = "cover.png";

// The unsigned, stored cartridge that `pack --cover DIRECTORY/cover.png`
// would write for directory, built in memory and parsed: the same manifest (the
// directory's manifest.json, else the template of pack's defaults), the same
// walk, limits and errors. Nothing is written anywhere.
Result<evaluation::Cartridge> buildPreview(const std::string& directory);

}  // namespace zul::cli

#endif  // ZUL_CLI_PREVIEW_BUILD_H_
