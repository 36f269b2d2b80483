/*
 * Checks a payload path. ValidatePath bounds its length, rejects leading or trailing slashes and
 * backslashes, and caps the segment count. It then splits the path on '/' and hands each segment
 * to validateSegment, which allows only lower-case letters, digits and inner '-', '.' or '_', and
 * refuses reserved device stems.
 */
#include "cartridge/path.h"

#include <string>

#include "platform/quote.h"

namespace zul::cartridge {
namespace {

constexpr size_t kMaxPathBytes = 240;
constexpr size_t kMaxSegments = 8;
constexpr size_t kMaxSegmentBytes = 64;

// Device names that some file systems reserve whatever the extension.
bool isReserved(std::string_view stem) {
  static const char* const kNames[] = {"con", "prn", "aux", "nul"};
  for (const char* n : kNames) {
    if (stem == n) return true;
  }
  if (stem.size() == 4 && (stem.substr(0, 3) == "com" || stem.substr(0, 3) == "lpt")) {
    // For example "com1" and "lpt9" are reserved, while "com0" and "coma" are not.
    return stem[3] >= '1' && stem[3] <= '9';
  }
  return false;
}

Status validateSegment(std::string_view segment) {
  if (segment.empty() || segment.size() > kMaxSegmentBytes || segment.front() == '.' ||
      segment.back() == '.') {
    return Fail("invalid path segment " + platform::quote(segment));
  }
  for (size_t i = 0; i < segment.size(); i++) {
    const char c = segment[i];
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    // The first character must be a letter or digit. For example "a_b.txt" passes, while "_a"
    // fails here.
    const bool inner = i > 0 && (c == '-' || c == '.' || c == '_');
    if (!alnum && !inner) {
      return Fail("invalid character " + platform::quoteRune(static_cast<unsigned char>(c)) +
                  " in path segment");
    }
  }
  // Segments hold only lower-case letters by now, so no case folding is needed.
  if (isReserved(segment.substr(0, segment.find('.')))) {
    return Fail("reserved Windows path segment " + platform::quote(segment));
  }
  return {};
}

}  // namespace

Status ValidatePath(std::string_view path) {
  if (path.empty() || path.size() > kMaxPathBytes) {
    return Fail("path length is outside 1..240 bytes");
  }
  if (path.front() == '/' || path.back() == '/' || path.find('\\') != std::string_view::npos) {
    return Fail("path has a forbidden separator");
  }
  size_t segments = 1;
  for (char c : path) segments += c == '/';
  if (segments > kMaxSegments) return Fail("path exceeds eight segments");
  size_t start = 0;
  while (true) {
    const size_t slash = path.find('/', start);
    // When slash is npos, slash - start wraps and substr takes the rest, so the last segment is
    // checked too. Empty segments from "//" fail in validateSegment.
    ZUL_RETURN_IF_ERROR(validateSegment(path.substr(start, slash - start)));
    if (slash == std::string_view::npos) return {};
    start = slash + 1;
  }
}

}  // namespace zul::cartridge
