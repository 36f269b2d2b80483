// Internal: comparing header names, which ignore the case of ASCII letters.
#ifndef ZUL_HTTP_ASCII_H_
#define ZUL_HTTP_ASCII_H_

#include <string_view>

namespace zul::http {

inline bool equalFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace zul::http

#endif  // ZUL_HTTP_ASCII_H_
