/*
 * Turns a finite double into ECMAScript-style decimal text by taking the shortest round-trip
 * digits from std::to_chars, stripping the point, and placing the decimal point by the exponent.
 * With n the number of digits before the point, the digits are printed whole (padded with zeros),
 * split by a point, preceded by "0." and zeros, or written in exponent form.
 */
#include "identity/number_text.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace zul::identity {

std::string FormatNumber(double v) {
  if (v == 0) return "0";
  std::string out;
  if (v < 0) {
    out += '-';
    v = -v;
  }
  // Shortest round-trip digits in scientific form: "d[.ddd]e±XX".
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  const size_t e_at = sci.find('e');
  std::string digits;
  // For "1.2345e+02" this gives digits "12345"; the exponent is read separately below.
  for (char c : sci.substr(0, e_at)) {
    if (c != '.') digits += c;
  }
  const int exponent = std::atoi(std::string(sci.substr(e_at + 1)).c_str());
  const int k = static_cast<int>(digits.size());
  const int n = exponent + 1;  // the decimal point sits after n digits
  // 123.45 gives digits "12345" and exponent 2, so k=5 and n=3, which takes the next branch:
  // "123.45". 1e20 gives k=1 and n=21: "1" followed by twenty zeros.
  if (k <= n && n <= 21) {
    out += digits;
    out.append(static_cast<size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out += digits.substr(0, static_cast<size_t>(n));
    out += '.';
    out += digits.substr(static_cast<size_t>(n));
  } else if (-6 < n && n <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-n), '0');
    out += digits;
  } else {
    out += digits[0];
    if (k > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    // Shows exponent n-1 with an explicit sign, so 1e21 prints as "1e+21" and 1.5e-7 as "1.5e-7",
    // with no zero padding.
    out += n - 1 >= 0 ? '+' : '-';
    out += std::to_string(n - 1 >= 0 ? n - 1 : 1 - n);
  }
  return out;
}

}  // namespace zul::identity
