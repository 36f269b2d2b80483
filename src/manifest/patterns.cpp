/*
 * Holds the text tests that the manifest checks share: three anchored RE2 patterns for
 * identifiers, hashes and protocol names, and two scans that walk UTF-8 text one rune at a time
 * with platform::DecodeRune, one looking for control characters and one for text made only of
 * white space. Each pattern is a function-local static, built on its first call and then only
 * read.
 */
#include "manifest/patterns.h"

#include <re2/re2.h>

#include "platform/utf8.h"

namespace zul::manifest {
namespace {

// The patterns are compiled once, on first use, and only read afterwards.
const RE2& identifierPattern() {
  static const RE2 re("^[a-z0-9]+(?:-[a-z0-9]+)*$");
  return re;
}

const RE2& hashPattern() {
  static const RE2 re("^sha256:[0-9a-f]{64}$");
  return re;
}

const RE2& protocolPattern() {
  static const RE2 re("^zul/[1-9][0-9]*$");
  return re;
}

// FullMatch requires the whole text to match, so the ^ and $ anchors only restate that; the
// StringPiece takes both data and size, so the whole view is matched.
bool matches(const RE2& re, std::string_view s) {
  return RE2::FullMatch(re2::StringPiece(s.data(), s.size()), re);
}

bool isSpaceRune(int32_t r) {
  switch (r) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

}  // namespace

bool isIdentifier(std::string_view s) { return matches(identifierPattern(), s); }
bool isHash(std::string_view s) { return matches(hashPattern(), s); }
bool isProtocol(std::string_view s) { return matches(protocolPattern(), s); }

bool hasControls(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t len;
    const int32_t r = platform::DecodeRune(s, i, &len);
    if (r < 0x20 || (r >= 0x7F && r <= 0x9F)) return true;
    i += len;
  }
  return false;
}

bool isAllSpace(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t len;
    // An empty text has no runes, so it counts as all space.
    if (!isSpaceRune(platform::DecodeRune(s, i, &len))) return false;
    i += len;
  }
  return true;
}

}  // namespace zul::manifest
