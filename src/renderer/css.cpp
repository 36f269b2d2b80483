/*
 * Rebuilds author CSS from scratch. Comments are cut first, and the rest is split at each closing
 * brace. Each piece becomes a rule only when its selector is one lower-case tag, class or id and
 * at least one declaration passes validDeclaration. Kept declarations are written back trimmed as
 * "property:value" joined by ";", so no spacing or unknown text from the input survives. Numeric
 * values are compared as digit strings rather than parsed, so nothing is converted or can
 * overflow.
 */
#include "renderer/css.h"

#include <re2/re2.h>

#include <array>
#include <vector>

namespace zul::renderer {
namespace {

constexpr size_t kMaxRules = 256;
// Counts kept declarations only; refused ones do not use up the limit.
constexpr size_t kMaxDeclarations = 32;
constexpr std::string_view kSpace = " \t\n\v\f\r";
// Characters that could escape, import, fetch, raise priority or leave the
// style element; a value holding any of them is refused.
constexpr std::string_view kForbidden = "\\@!\"'()<>\r\n\t";

const RE2& selectorPattern() {
  // One element name of up to 32 characters, or "." or "#" followed by up to 64; combinators,
  // attributes, pseudo-classes, commas and upper case all fail.
  static const RE2 re("^(?:[a-z][a-z0-9-]{0,31}|[.#][a-z0-9][a-z0-9_-]{0,63})$");
  return re;
}
const RE2& hexColourPattern() {
  // Only lower-case digits, so "#FFF" is refused.
  static const RE2 re("^#(?:[0-9a-f]{3}|[0-9a-f]{6})$");
  return re;
}
const RE2& numberPattern() {
  // No sign, exponent, leading zero or bare ".5"; compareDecimal depends on this form.
  static const RE2 re("^(?:0|[1-9][0-9]*)(?:\\.[0-9]+)?$");
  return re;
}
const RE2& pixelPattern() {
  // The captured group is the number without "px", handed to pixelRange.
  static const RE2 re("^((?:0|[1-9][0-9]*)(?:\\.[0-9]+)?)px$");
  return re;
}

constexpr std::array<std::string_view, 19> kColourNames = {
    "black", "silver", "gray", "grey", "white", "maroon", "red",  "purple", "fuchsia",    "green",
    "lime",  "olive",  "yellow", "navy", "blue", "teal",   "aqua", "orange", "transparent"};

std::string_view trimSpace(std::string_view s) {
  size_t begin = s.find_first_not_of(kSpace);
  // All-space input gives an empty view, which then fails every later check.
  if (begin == std::string_view::npos) return {};
  return s.substr(begin, s.find_last_not_of(kSpace) - begin + 1);
}

// Passes pointer and size explicitly, so views that are not NUL-terminated match correctly.
bool matches(std::string_view text, const RE2& re) { return RE2::FullMatch(re2::StringPiece(text.data(), text.size()), re); }

bool oneOf(std::string_view value, std::initializer_list<std::string_view> allowed) {
  for (std::string_view a : allowed) {
    if (value == a) return true;
  }
  return false;
}

// Compares two non-negative decimal numbers written without leading zeros
// (the number pattern): -1, 0 or 1.
int compareDecimal(std::string_view a, std::string_view b) {
  std::string_view aInt = a.substr(0, a.find('.'));
  std::string_view bInt = b.substr(0, b.find('.'));
  // With no leading zeros, a longer integer part is larger: "10" against "9" gives 1.
  if (aInt.size() != bInt.size()) return aInt.size() < bInt.size() ? -1 : 1;
  if (int c = aInt.compare(bInt); c != 0) return c < 0 ? -1 : 1;
  // Skips the '.' when there is one; a whole number has an empty fraction.
  std::string_view aFrac = a.substr(aInt.size() < a.size() ? aInt.size() + 1 : a.size());
  std::string_view bFrac = b.substr(bInt.size() < b.size() ? bInt.size() + 1 : b.size());
  for (size_t i = 0; i < std::max(aFrac.size(), bFrac.size()); i++) {
    // The shorter fraction is padded with '0', so "2.5" equals "2.50" and "48.0" equals "48".
    char x = i < aFrac.size() ? aFrac[i] : '0';
    char y = i < bFrac.size() ? bFrac[i] : '0';
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

bool decimalWithin(std::string_view number, std::string_view lowest, std::string_view highest) {
  // Both bounds are inclusive.
  return compareDecimal(number, lowest) >= 0 && compareDecimal(number, highest) <= 0;
}

bool validColour(std::string_view value) {
  for (std::string_view name : kColourNames) {
    if (value == name) return true;
  }
  return matches(value, hexColourPattern());
}

std::vector<std::string_view> fields(std::string_view s) {
  std::vector<std::string_view> out;
  size_t pos = 0;
  // Runs of white space count as one separator and no empty field is produced: "  4px  8px" gives
  // two fields.
  while ((pos = s.find_first_not_of(kSpace, pos)) != std::string_view::npos) {
    size_t end = s.find_first_of(kSpace, pos);
    if (end == std::string_view::npos) end = s.size();
    out.push_back(s.substr(pos, end - pos));
    pos = end;
  }
  return out;
}

// Splits s at every sep; n separators give n + 1 pieces.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (size_t pos; (pos = s.find(sep, start)) != std::string_view::npos; start = pos + 1) {
    out.push_back(s.substr(start, pos - start));
  }
  out.push_back(s.substr(start));
  return out;
}

// The rule for one piece between closing braces, or empty when nothing of it
// is kept.
std::string sanitizeRule(std::string_view piece) {
  size_t open = piece.find('{');
  if (open == std::string_view::npos) return {};
  std::string_view selector = trimSpace(piece.substr(0, open));
  std::string_view body = piece.substr(open + 1);
  // A second '{' in the body, as in nested blocks, drops the whole rule.
  if (!matches(selector, selectorPattern()) || body.find('{') != std::string_view::npos) return {};
  std::string kept;
  size_t count = 0;
  for (std::string_view part : split(body, ';')) {
    if (count == kMaxDeclarations) break;
    size_t colon = part.find(':');
    // Empty pieces from ";;" or a trailing ';' have no colon and are skipped.
    if (colon == std::string_view::npos) continue;
    std::string_view property = trimSpace(part.substr(0, colon));
    std::string_view value = trimSpace(part.substr(colon + 1));
    if (!validDeclaration(property, value)) continue;
    // A separator goes before every kept declaration except the first, so no rule ends in ';'.
    if (count++ > 0) kept += ';';
    kept.append(property).append(":").append(value);
  }
  // A rule whose declarations were all refused is dropped together with its selector.
  if (count == 0) return {};
  return std::string(selector) + "{" + kept + "}";
}

}  // namespace

// Cutting a comment and searching again from the start is done in one pass:
// out never holds "/*", so a new opener can only be its last "/" followed by
// the next input "*" (which is how a cut can join "/" and "*").
std::string stripComments(std::string_view css) {
  std::string out;
  out.reserve(css.size());
  for (size_t i = 0; i < css.size(); i++) {
    if (css[i] != '*' || out.empty() || out.back() != '/') {
      out += css[i];
      continue;
    }
    out.pop_back();
    size_t close = css.find("*/", i + 1);
    if (close == std::string_view::npos) break;
    i = close + 1;
  }
  return out;
}

bool pixelRange(std::string_view value, int lowest, int highest) {
  std::string number;
  if (!RE2::FullMatch(re2::StringPiece(value.data(), value.size()), pixelPattern(), &number)) return false;
  // The bounds become decimal strings so they compare like the value: "48.5px" is above 48, and
  // "48.0px" is within it.
  return decimalWithin(number, std::to_string(lowest), std::to_string(highest));
}

bool pixelListRange(std::string_view value, int maxCount, int lowest, int highest) {
  std::vector<std::string_view> parts = fields(value);
  if (parts.empty() || parts.size() > static_cast<size_t>(maxCount)) return false;
  for (std::string_view part : parts) {
    if (!pixelRange(part, lowest, highest)) return false;
  }
  return true;
}

bool validDeclaration(std::string_view property, std::string_view value) {
  // The forbidden characters are checked for every property before its own rule. Property names
  // match exactly, so "Color" is refused like any unknown property.
  if (value.empty() || value.find_first_of(kForbidden) != std::string_view::npos) return false;
  if (oneOf(property, {"color", "background-color", "border-color"})) return validColour(value);
  if (oneOf(property, {"margin", "padding"})) return pixelListRange(value, 4, 0, 48);
  if (property == "border-width") return pixelListRange(value, 4, 0, 4);
  if (property == "font-size") return pixelRange(value, 8, 48);
  if (property == "font-style") return oneOf(value, {"normal", "italic"});
  if (property == "font-weight") {
    return oneOf(value, {"normal", "bold", "100", "200", "300", "400", "500", "600", "700", "800", "900"});
  }
  // Unitless numbers only, so "1.5em" or "20px" are refused.
  if (property == "line-height") return matches(value, numberPattern()) && decimalWithin(value, "1", "2.5");
  if (property == "text-align") return oneOf(value, {"left", "right", "center"});
  if (property == "border-style") return oneOf(value, {"none", "solid", "dashed"});
  if (property == "text-decoration") return oneOf(value, {"none", "underline", "line-through"});
  return false;
}

std::string SanitizeCSS(std::string_view css) {
  std::string text = stripComments(css);
  std::string out;
  size_t rules = 0;
  // Comments are already gone, so a '}' inside a comment cannot split a rule. The text after the
  // last '}' forms a piece too, but it has no closing brace to end a rule.
  for (std::string_view piece : split(text, '}')) {
    // Only kept rules count toward the limit; once 256 are kept, the rest of the sheet is ignored.
    if (rules == kMaxRules) break;
    std::string rule = sanitizeRule(piece);
    if (rule.empty()) continue;
    out += rule;
    rules++;
  }
  return out;
}

}  // namespace zul::renderer
