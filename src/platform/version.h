// What this build of zul is and speaks: shown by `zul version`, the local
// server's status and interface page, and the Debian package's version
// (cmake/package.cmake reads kVersion from this file).
#ifndef ZUL_PLATFORM_VERSION_H_
#define ZUL_PLATFORM_VERSION_H_

namespace zul::platform {

inline constexpr const char* kVersion = "0.0.5-alpha";
inline constexpr const char* kProtocol = "zul/1";  // the protocol of manifests and indexes
inline constexpr int kFormat = 1;                   // the cartridge format

}  // namespace zul::platform

#endif  // ZUL_PLATFORM_VERSION_H_
