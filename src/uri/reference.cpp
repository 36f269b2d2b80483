#include "uri/reference.h"

#include <string>

#include "cartridge/path.h"
#include "uri/https.h"
#include "uri/reserved.h"

namespace zul::uri {
namespace {

constexpr std::string_view kHTTPSPrefix = "https://";

// The file that a non-empty internal path names: from the cartridge root
// after a leading "/", else from the current file's directory.
Result<std::string> resolvePath(std::string_view current_file, std::string_view path) {
  const bool from_root = path.front() == '/';
  if (from_root) path.remove_prefix(1);
  size_t start = 0;
  while (true) {
    const size_t slash = path.find('/', start);
    const std::string_view seg = path.substr(start, slash - start);
    if (seg.empty() || seg == "." || seg == "..") {
      return Fail(Invalid("empty or relative path segment"));
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  std::string destination;
  if (!from_root) {
    const size_t dir_end = current_file.rfind('/');
    if (dir_end != std::string_view::npos) destination = current_file.substr(0, dir_end + 1);
  }
  destination += path;
  return destination;
}

// Resolves an internal reference; the reference is known not to start with
// either scheme.
Result<Reference> parseInternal(std::string_view current_file, std::string_view reference) {
  if (!cartridge::ValidatePath(current_file)) return Fail(Invalid("invalid current internal file"));
  // Escapes, queries, "//" and any scheme would each name something outside
  // the plain path grammar.
  if (reference.empty() || reference.find_first_of("%\\?:") != std::string_view::npos ||
      reference.find("//") != std::string_view::npos) {
    return Fail(Invalid("invalid internal reference"));
  }
  Reference ref;
  ref.kind = kInternal;
  std::string_view path = reference;
  if (const size_t hash = reference.find('#'); hash != std::string_view::npos) {
    const std::string_view anchor = reference.substr(hash + 1);
    if (!ValidAnchor(anchor)) return Fail(Invalid("invalid internal fragment"));
    ref.anchor = std::string(anchor);
    path = reference.substr(0, hash);
  }
  std::string destination;
  if (path.empty()) {
    destination = std::string(current_file);  // an anchor of the same page
  } else {
    ZUL_ASSIGN_OR_RETURN(destination, resolvePath(current_file, path));
  }
  if (!isPagePath(destination)) return Fail(Invalid("internal destination is not a page path"));
  ref.file = std::move(destination);
  return ref;
}

}  // namespace

Result<Reference> ParseReference(std::string_view current_file, std::string_view reference) {
  if (reference.substr(0, kScheme.size()) == kScheme) {
    ZUL_ASSIGN_OR_RETURN(URI u, Parse(reference));
    Reference ref;
    ref.kind = kZul;
    ref.uri = std::move(u);
    return ref;
  }
  if (reference.substr(0, kHTTPSPrefix.size()) == kHTTPSPrefix) {
    if (!isRequestAddress(reference)) return Fail(Invalid("invalid external HTTPS reference"));
    Reference ref;
    ref.kind = kExternalHTTPS;
    ref.external = std::string(reference);
    return ref;
  }
  return parseInternal(current_file, reference);
}

}  // namespace zul::uri
