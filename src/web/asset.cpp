#include "web/asset.h"

#include <cstddef>

namespace zul::web {
namespace {

struct Embedded {
  std::string_view name;
  const unsigned char* bytes;
  size_t size;
};

// Generated from web/browser/ by cmake/embed.cmake: kEmbedded[] and kEmbeddedCount.
#include "web_assets.inc"

}  // namespace

std::optional<std::string_view> Asset(std::string_view name) {
  for (size_t i = 0; i < kEmbeddedCount; ++i) {
    if (kEmbedded[i].name == name) {
      return std::string_view(reinterpret_cast<const char*>(kEmbedded[i].bytes), kEmbedded[i].size);
    }
  }
  return std::nullopt;
}

}  // namespace zul::web
