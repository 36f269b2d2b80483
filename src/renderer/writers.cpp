/*
 * Small append-only writers: writeTag and writeLinkOpening emit markup without escaping, which
 * suits fixed tag names and numbers, and safeClass accepts only names of letters, digits, "_" and
 * "-" joined by single spaces.
 */
#include "renderer/writers.h"

#include <re2/re2.h>

namespace zul::renderer {

void writeTag(std::string* out, std::string_view name, bool closing) {
  out->append(closing ? "</" : "<").append(name).append(">");
}

void writeLinkOpening(std::string* out, int64_t number) {
  std::string n = std::to_string(number);
  out->append("<span class=\"cartridge-link\" id=\"zul-link-").append(n).append("\">[").append(n).append("] ");
}

bool safeClass(std::string_view cls) {
  static const RE2 pattern("^[A-Za-z0-9_-]+(?: [A-Za-z0-9_-]+)*$");
  return RE2::FullMatch(re2::StringPiece(cls.data(), cls.size()), pattern);
}

}  // namespace zul::renderer
