/*
 * Both functions parse the reference against the current page file and keep different parts:
 * classifyLink maps the parsed kind to a link kind, while internalFile keeps only an internal
 * reference's file.
 */
#include "renderer/reference.h"

#include "renderer/render.h"
#include "uri/reference.h"

namespace zul::renderer {

linkTarget classifyLink(std::string_view current, std::string_view reference) {
  auto ref = uri::ParseReference(current, reference);
  if (!ref) return {kUnavailable, {}};
  if (ref->kind == uri::kInternal) {
    // An internal destination is the resolved file, with "#anchor" only for a non-empty anchor;
    // external and zul links keep the reference as written.
    return {kInternal, ref->anchor.empty() ? ref->file : ref->file + "#" + ref->anchor};
  }
  if (ref->kind == uri::kExternalHTTPS) return {kExternalHTTPS, std::string(reference)};
  if (ref->kind == uri::kZul) return {kZul, std::string(reference)};
  return {kUnavailable, {}};
}

std::optional<std::string> internalFile(std::string_view current, std::string_view reference) {
  auto ref = uri::ParseReference(current, reference);
  if (!ref || ref->kind != uri::kInternal) return std::nullopt;
  return std::move(ref->file);
}

}  // namespace zul::renderer
