#include "platform/json_scanner.h"

#include <fmt/format.h>

#include <cstdint>
#include <cstring>

#include "platform/encoding.h"
#include "platform/quote.h"
#include "platform/utf8.h"

namespace zul::platform {
namespace {

// Whether any of the eight bytes of w ends a plain run of a string: a quote,
// a backslash, a control byte or a byte of a multi-byte sequence. The tests
// are exact for "any"; a set flag above a true one does not matter.
bool endsPlainRun(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  auto zeroByte = [](uint64_t x) { return (x - kOnes) & ~x & kHighs; };
  const uint64_t control = (w - kOnes * 0x20) & ~w & kHighs;
  return ((control | zeroByte(w ^ (kOnes * '"')) | zeroByte(w ^ (kOnes * '\\'))) | (w & kHighs)) != 0;
}

// The end of the plain run that starts at pos: state files are mostly hex
// digests and keys, so eight bytes are looked at a time.
size_t plainRunEnd(std::string_view s, size_t pos) {
  while (pos + 8 <= s.size()) {
    uint64_t w;
    std::memcpy(&w, s.data() + pos, 8);
    if (endsPlainRun(w)) break;
    pos += 8;
  }
  while (pos < s.size()) {
    const auto b = static_cast<unsigned char>(s[pos]);
    if (b == '"' || b == '\\' || b < 0x20 || b >= 0x80) break;
    pos++;
  }
  return pos;
}

}  // namespace

Result<Json> JsonScanner::value(int depth) {
  skipSpace();
  if (atEnd()) return Fail(unexpectedEnd());
  if (depth > kMaxDepth) return Fail("exceeded max depth");
  const char c = s_[pos_];
  switch (c) {
    case '{':
      return object(depth);
    case '[':
      return array(depth);
    case '"':
      return string().map([](std::string v) { return Json::String(std::move(v)); });
    case 't':
      return literal("true", Json::Bool(true));
    case 'f':
      return literal("false", Json::Bool(false));
    case 'n':
      return literal("null", Json());
    default:
      if (c == '-' || (c >= '0' && c <= '9')) return number();
      return Fail(invalid(c, "looking for beginning of value"));
  }
}

Error JsonScanner::invalid(char c, std::string_view context) {
  return errors::New(fmt::format("invalid character {} {}", quoteRune(static_cast<unsigned char>(c)), context));
}

Error JsonScanner::unexpectedEnd() {
  ran_out_ = true;
  return errors::New("unexpected EOF");
}

Result<Json> JsonScanner::literal(std::string_view word, Json v) {
  for (size_t i = 0; i < word.size(); i++) {
    if (atEnd()) return Fail(unexpectedEnd());
    if (s_[pos_] != word[i]) {
      return Fail(invalid(s_[pos_], fmt::format("in literal {} (expecting {})", word,
                                                 quoteRune(static_cast<unsigned char>(word[i])))));
    }
    pos_++;
  }
  return v;
}

Result<Json> JsonScanner::number() {
  const size_t start = pos_;
  if (s_[pos_] == '-') {
    pos_++;
    if (atEnd()) return Fail(unexpectedEnd());
    if (!digit()) return Fail(invalid(s_[pos_], "in numeric literal"));
  }
  if (s_[pos_] == '0') {
    pos_++;
  } else {
    while (digit()) pos_++;
  }
  if (!atEnd() && s_[pos_] == '.') {
    pos_++;
    if (atEnd()) return Fail(unexpectedEnd());
    if (!digit()) return Fail(invalid(s_[pos_], "after decimal point in numeric literal"));
    while (digit()) pos_++;
  }
  if (!atEnd() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
    pos_++;
    if (!atEnd() && (s_[pos_] == '+' || s_[pos_] == '-')) pos_++;
    if (atEnd()) return Fail(unexpectedEnd());
    if (!digit()) return Fail(invalid(s_[pos_], "in exponent of numeric literal"));
    while (digit()) pos_++;
  }
  return Json::Number(std::string(s_.substr(start, pos_ - start)));
}

Result<uint32_t> JsonScanner::hex4() {
  uint32_t v = 0;
  for (int i = 0; i < 4; i++) {
    if (atEnd()) return Fail(unexpectedEnd());
    const char c = s_[pos_];
    const int d = HexDigitValue(c);
    if (d < 0) return Fail(invalid(c, "in \\u hexadecimal character escape"));
    v = v << 4 | static_cast<uint32_t>(d);
    pos_++;
  }
  return v;
}

// After "\u": one code point, joining a surrogate pair when one follows.
Result<uint32_t> JsonScanner::unicodeEscape() {
  ZUL_ASSIGN_OR_RETURN(uint32_t r, hex4());
  if (r < 0xD800 || r > 0xDFFF) return r;
  if (r >= 0xDC00) return 0xFFFD;
  if (pos_ + 1 < s_.size() && s_[pos_] == '\\' && s_[pos_ + 1] == 'u') {
    const size_t save = pos_;
    pos_ += 2;
    ZUL_ASSIGN_OR_RETURN(uint32_t lo, hex4());
    if (lo >= 0xDC00 && lo <= 0xDFFF) return 0x10000 + ((r - 0xD800) << 10) + (lo - 0xDC00);
    pos_ = save;  // not a pair: the second escape stands on its own
  }
  return 0xFFFD;
}

Result<std::string> JsonScanner::string() {
  pos_++;  // opening quote
  std::string out;
  while (true) {
    // The plain run up to the next quote, escape, control or non-ASCII byte
    // is copied at once.
    const size_t run = pos_;
    pos_ = plainRunEnd(s_, pos_);
    out.append(s_.substr(run, pos_ - run));
    if (atEnd()) return Fail(unexpectedEnd());
    const auto c = static_cast<unsigned char>(s_[pos_]);
    if (c == '"') {
      pos_++;
      return out;
    }
    if (c < 0x20) return Fail(invalid(static_cast<char>(c), "in string literal"));
    if (c == '\\') {
      pos_++;
      if (atEnd()) return Fail(unexpectedEnd());
      const char e = s_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          ZUL_ASSIGN_OR_RETURN(uint32_t r, unicodeEscape());
          AppendRune(out, r);
          break;
        }
        default:
          return Fail(invalid(e, "in string escape code"));
      }
      continue;
    }
    size_t len;
    if (DecodeRune(s_, pos_, &len) < 0) {
      // A sequence cut off by the end of input is incomplete, not invalid.
      AppendRune(out, 0xFFFD);
    } else {
      out.append(s_.substr(pos_, len));
    }
    pos_ += len;
  }
}

Status JsonScanner::openArray(bool* empty) {
  pos_++;
  skipSpace();
  if (atEnd()) return Fail(unexpectedEnd());
  *empty = s_[pos_] == ']';
  if (*empty) pos_++;
  return {};
}

Result<bool> JsonScanner::elementEnd() {
  skipSpace();
  if (atEnd()) return Fail(unexpectedEnd());
  const char c = s_[pos_++];
  if (c == ']') return false;
  if (c != ',') return Fail(invalid(c, "after array element"));
  return true;
}

Status JsonScanner::openObject(bool* empty) {
  pos_++;
  skipSpace();
  if (atEnd()) return Fail(unexpectedEnd());
  *empty = s_[pos_] == '}';
  if (*empty) pos_++;
  return {};
}

Result<std::string> JsonScanner::memberKey() {
  skipSpace();
  if (atEnd()) return Fail(unexpectedEnd());
  if (s_[pos_] != '"') return Fail(invalid(s_[pos_], "looking for beginning of object key string"));
  ZUL_ASSIGN_OR_RETURN(std::string key, string());
  skipSpace();
  if (atEnd()) return Fail(unexpectedEnd());
  if (s_[pos_] != ':') return Fail(invalid(s_[pos_], "after object key"));
  pos_++;
  return key;
}

Result<bool> JsonScanner::memberEnd() {
  skipSpace();
  if (atEnd()) return Fail(unexpectedEnd());
  const char c = s_[pos_++];
  if (c == '}') return false;
  if (c != ',') return Fail(invalid(c, "after object key:value pair"));
  return true;
}

Result<Json> JsonScanner::array(int depth) {
  Json v = Json::Array();
  bool empty = false;
  ZUL_RETURN_IF_ERROR(openArray(&empty));
  if (empty) return v;
  while (true) {
    ZUL_ASSIGN_OR_RETURN(Json item, value(depth + 1));
    v.push(std::move(item));
    ZUL_ASSIGN_OR_RETURN(bool more, elementEnd());
    if (!more) return v;
  }
}

Result<Json> JsonScanner::object(int depth) {
  Json v = Json::Object();
  bool empty = false;
  ZUL_RETURN_IF_ERROR(openObject(&empty));
  if (empty) return v;
  while (true) {
    ZUL_ASSIGN_OR_RETURN(std::string key, memberKey());
    ZUL_ASSIGN_OR_RETURN(Json member, value(depth + 1));
    v.add(std::move(key), std::move(member));
    ZUL_ASSIGN_OR_RETURN(bool more, memberEnd());
    if (!more) return v;
  }
}

namespace {

// Folds one rune of a member name for the case-insensitive match. Field
// names are ASCII, and besides the ASCII letters only two runes fold onto
// them: U+017F (long s) onto "s" and U+212A (Kelvin sign) onto "k".
int32_t FoldRune(std::string_view s, size_t pos, size_t* len) {
  const int32_t r = DecodeRune(s, pos, len);
  if (r >= 'A' && r <= 'Z') return r - 'A' + 'a';
  if (r == 0x017F) return 's';
  if (r == 0x212A) return 'k';
  return r;
}

bool EqualFold(std::string_view name, std::string_view key) {
  size_t i = 0;
  size_t j = 0;
  while (i < name.size() && j < key.size()) {
    size_t a_len;
    size_t b_len;
    const int32_t a = FoldRune(name, i, &a_len);
    const int32_t b = FoldRune(key, j, &b_len);
    if (a < 0 || b < 0 || a != b) return false;
    i += a_len;
    j += b_len;
  }
  return i == name.size() && j == key.size();
}

}  // namespace

bool JsonNameMatches(std::string_view field, std::string_view key) {
  return field == key || EqualFold(field, key);
}

}  // namespace zul::platform
