// Internal: references in pages classified through the address grammar.
#ifndef ZUL_RENDERER_REFERENCE_H_
#define ZUL_RENDERER_REFERENCE_H_

#include <optional>
#include <string>
#include <string_view>

namespace zul::renderer {

// A link's kind and destination for a reference written in the page file
// current; references that do not parse are "unavailable" without
// destination.
struct linkTarget {
  std::string_view kind;
  std::string destination;
};
linkTarget classifyLink(std::string_view current, std::string_view reference);

// The resource path an internal reference names, or nothing for addresses,
// external links and references that do not parse.
std::optional<std::string> internalFile(std::string_view current, std::string_view reference);

}  // namespace zul::renderer

#endif  // ZUL_RENDERER_REFERENCE_H_
