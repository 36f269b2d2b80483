// Domain names, publication names and anchors.
#include <string>

#include "cartridge/path.h"
#include "uri/reserved.h"
#include "uri/uri.h"

namespace zul::uri {
namespace {

constexpr size_t kMinDomainBytes = 3;
constexpr size_t kMaxDomainBytes = 253;
constexpr size_t kMaxLabelBytes = 63;
constexpr size_t kMaxNameBytes = 64;
constexpr size_t kMaxAnchorBytes = 64;

bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

Status ValidateDomain(std::string_view domain) {
  // Bounds are in bytes; a trailing "." is refused, so "example.com." fails while "example.com"
  // passes.
  if (domain.size() < kMinDomainBytes || domain.size() > kMaxDomainBytes || domain.back() == '.') {
    return Fail(Invalid("invalid canonical DNS name"));
  }
  // A single label such as "localhost" fails here.
  if (domain.find('.') == std::string_view::npos) {
    return Fail(Invalid("domain must contain at least two labels"));
  }
  std::string_view last;
  size_t start = 0;
  // Walks the labels between dots; for the last label dot is npos, substr takes the rest and start
  // becomes npos, which ends the loop. For "a.bc" the labels are "a" and then "bc".
  while (start != std::string_view::npos) {
    const size_t dot = domain.find('.', start);
    const std::string_view label = domain.substr(start, dot - start);
    start = dot == std::string_view::npos ? dot : dot + 1;
    // An empty label comes from a leading dot or from "..", as in "a..b".
    if (label.empty() || label.size() > kMaxLabelBytes || label.front() == '-' || label.back() == '-') {
      return Fail(Invalid("invalid DNS label"));
    }
    for (char c : label) {
      // Any upper-case letter, ":", "@" or other byte fails, so "Example.com" and "a.b:80" are
      // both refused.
      if (!isLower(c) && !isDigit(c) && c != '-') {
        return Fail(Invalid("domain must be lowercase ASCII without IP, port, or userinfo"));
      }
    }
    last = label;
  }
  for (char c : last) {
    if (isLower(c)) return {};
  }
  // Dotted IPv4 addresses end here.
  return Fail(Invalid("final DNS label must contain a letter"));
}

bool ValidateName(std::string_view name) {
  // "my-blog" passes, while "my--blog", "-x" and "x-" fail; upper case is refused in the loop
  // below.
  if (name.empty() || name.size() > kMaxNameBytes || name.front() == '-' || name.back() == '-' ||
      name.find("--") != std::string_view::npos) {
    return false;
  }
  for (char c : name) {
    if (!isLower(c) && !isDigit(c) && c != '-') return false;
  }
  return true;
}

bool ValidAnchor(std::string_view anchor) {
  if (anchor.empty() || anchor.size() > kMaxAnchorBytes) return false;
  // The first byte must be a letter or digit, so "_x" and "-x" fail, but "x_" passes.
  if (!isLower(anchor.front()) && !isDigit(anchor.front())) return false;
  for (char c : anchor) {
    if (!isLower(c) && !isDigit(c) && c != '-' && c != '_') return false;
  }
  return true;
}

bool isPagePath(std::string_view path) {
  // The comparisons are exact, so only the root-level manifest and signature are excluded; the
  // same names inside a directory still count if ValidatePath accepts them.
  return cartridge::ValidatePath(path) && path != "manifest.json" && path != "signature.sig";
}

}  // namespace zul::uri
