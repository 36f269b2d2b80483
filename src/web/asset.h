// The web interface's files, embedded into the program at build time from
// web/browser/ (index.html, app.js, style.css, logo.svg).
#ifndef ZUL_WEB_ASSET_H_
#define ZUL_WEB_ASSET_H_

#include <optional>
#include <string_view>

namespace zul::web {

// The bytes of the embedded file of that name; nullopt when there is none.
std::optional<std::string_view> Asset(std::string_view name);

}  // namespace zul::web

#endif  // ZUL_WEB_ASSET_H_
