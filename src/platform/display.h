// display: untrusted text made safe to write to a terminal.
//
// Names, titles, addresses, index and server texts and error messages reach
// the terminal from cartridges and peers. A raw ESC starts a control
// sequence, a CR or LF forges a line, and the bidirectional overrides make
// "x<RLO>gnp.exe" read as "xexe.png". Every command's human output passes
// such text through display(); JSON output escapes on its own.
#ifndef ZUL_PLATFORM_DISPLAY_H_
#define ZUL_PLATFORM_DISPLAY_H_

#include <string>
#include <string_view>

namespace zul::platform {

// The text with every C0 control, DEL, C1 control, the bidirectional marks,
// embeddings, overrides and isolates (U+200E, U+200F, U+202A to U+202E,
// U+2066 to U+2069) and the line and paragraph separators (U+2028, U+2029)
// written as escapes: "\x1b" below U+0080, "\u202e" above. A byte that is not
// UTF-8 is written "\xNN" too, since an 8-bit terminal reads 0x80 to 0x9F as
// C1 controls. Everything else, backslashes included, stays as it is, so
// text without such characters is returned unchanged.
std::string display(std::string_view text);

}  // namespace zul::platform

#endif  // ZUL_PLATFORM_DISPLAY_H_
