/*
 * Reads a strict JSON subset by recursive descent over a byte view. ParseDocument checks the
 * limits, the byte-order mark and UTF-8 once, then one Reader walks the input with a single shared
 * position; each reading method starts at its value's first byte and leaves the position just past
 * it. Containers check their depth before consuming their opening bracket and pass depth plus one
 * to their members, so scalars are never depth-checked. Every failure returns at once through the
 * result macros and discards what was built. typeName names a value's kind for messages.
 */
#include "manifest/document.h"

#include <fmt/format.h>

#include <charconv>
#include <string>
#include <unordered_set>

#include "manifest/error.h"
#include "platform/quote.h"
#include "platform/utf8.h"

namespace zul::manifest {
namespace {

using platform::Json;

constexpr int64_t kMaxSafeInteger = 9007199254740991;  // 2^53 - 1

platform::Error syntax(std::string msg) { return Failure(kInvalidManifest, std::move(msg)); }

// The offset is 0-based into the whole input: for {"a" 1} the message is "colon expected at byte
// 5".
platform::Error syntaxAt(std::string_view what, size_t offset) {
  return syntax(fmt::format("{} at byte {}", what, offset));
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Returns -1 for any byte that is not a hexadecimal digit of either case; hex4 refuses on it.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One read of one document: the input, the position and the depth limit.
class Reader {
 public:
  Reader(std::string_view in, int64_t maxDepth) : in_(in), max_depth_(maxDepth) {}

  size_t pos() const { return pos_; }
  bool atEnd() const { return pos_ >= in_.size(); }

  void skipSpace() {
    while (!atEnd() && isSpace(in_[pos_])) pos_++;
  }

  // Chooses by the first byte alone. Any byte that opens no string, container or literal goes to
  // number, which refuses it as an invalid number, so an empty slot such as "[1,]" fails there.
  Result<Json> value(int64_t depth) {
    if (atEnd()) return Fail(syntax("unexpected end of JSON"));
    switch (in_[pos_]) {
      case '"': {
        ZUL_ASSIGN_OR_RETURN(std::string s, string());
        return Json::String(std::move(s));
      }
      case '[':
        return array(depth);
      case '{':
        return object(depth);
      case 't':
        return literal("true", Json::Bool(true));
      case 'f':
        return literal("false", Json::Bool(false));
      case 'n':
        return literal("null", Json::Null());
      default:
        return number();
    }
  }

 private:
  // depth counts the open containers including this one: with maxDepth 1, "[[]]" fails at the
  // inner array, whose depth is 2.
  Status checkDepth(int64_t depth) const {
    if (depth > max_depth_) return Fail(syntax("JSON depth exceeds configured limit"));
    return {};
  }

  Result<Json> object(int64_t depth) {
    ZUL_RETURN_IF_ERROR(checkDepth(depth));
    pos_++;
    skipSpace();
    Json obj = Json::Object();
    if (!atEnd() && in_[pos_] == '}') {
      pos_++;
      return obj;
    }
    std::unordered_set<std::string> names;
    for (;;) {
      skipSpace();
      // Reached again after each comma, so a trailing comma, as in {"a":1,}, fails here on the
      // closing brace.
      if (atEnd() || in_[pos_] != '"') return Fail(syntaxAt("object member name expected", pos_));
      ZUL_ASSIGN_OR_RETURN(std::string name, string());
      if (!names.insert(name).second) {
        return Fail(syntax("duplicate member " + platform::quote(name)));
      }
      skipSpace();
      if (atEnd() || in_[pos_] != ':') return Fail(syntaxAt("colon expected", pos_));
      pos_++;
      skipSpace();
      ZUL_ASSIGN_OR_RETURN(Json member, value(depth + 1));
      obj.add(std::move(name), std::move(member));
      skipSpace();
      if (!atEnd() && in_[pos_] == '}') {
        pos_++;
        return obj;
      }
      if (atEnd() || in_[pos_] != ',') return Fail(syntaxAt("comma expected", pos_));
      pos_++;
    }
  }

  Result<Json> array(int64_t depth) {
    ZUL_RETURN_IF_ERROR(checkDepth(depth));
    pos_++;
    skipSpace();
    Json arr = Json::Array();
    if (!atEnd() && in_[pos_] == ']') {
      pos_++;
      return arr;
    }
    for (;;) {
      skipSpace();
      ZUL_ASSIGN_OR_RETURN(Json item, value(depth + 1));
      arr.push(std::move(item));
      skipSpace();
      if (!atEnd() && in_[pos_] == ']') {
        pos_++;
        return arr;
      }
      if (atEnd() || in_[pos_] != ',') return Fail(syntaxAt("comma expected", pos_));
      pos_++;
    }
  }

  // The byte that follows a literal is judged by the enclosing value.
  Result<Json> literal(std::string_view word, Json v) {
    // A prefix that runs out early, such as "tru" at the end of input, is shorter than word and so
    // is refused here.
    if (in_.substr(pos_, word.size()) != word) return Fail(syntaxAt("invalid literal", pos_));
    pos_ += word.size();
    return v;
  }

  Result<Json> number() {
    const size_t start = pos_;
    // A lone "-" at the end of input is reported as truncated; a "-" followed by a non-digit falls
    // to the invalid number refusal.
    if (in_[pos_] == '-') pos_++;
    if (atEnd()) return Fail(syntax("truncated number"));
    // A leading zero is taken alone: in "01" the number ends after "0", and the "1" is refused
    // below as an invalid character after the number.
    if (in_[pos_] == '0') {
      pos_++;
    } else if (in_[pos_] >= '1' && in_[pos_] <= '9') {
      while (!atEnd() && isDigit(in_[pos_])) pos_++;
    } else {
      return Fail(syntaxAt("invalid number", start));
    }
    if (!atEnd() && (in_[pos_] == '.' || in_[pos_] == 'e' || in_[pos_] == 'E')) {
      return Fail(syntax("only JSON integers are allowed"));
    }
    const std::string_view text = in_.substr(start, pos_ - start);
    // Checked on the text, because from_chars would read "-0" as plain zero.
    if (text == "-0") return Fail(syntax("negative zero is forbidden"));
    int64_t n = 0;
    // from_chars reports result_out_of_range for values beyond int64_t, so those values and ones
    // past 2^53 - 1, such as 9007199254740992, get the same message.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size() || n < -kMaxSafeInteger ||
        n > kMaxSafeInteger) {
      return Fail(syntax("integer outside the safe range"));
    }
    // Unlike a literal, a number followed by any other byte, such as a letter or a quote, is
    // refused here rather than by the enclosing value.
    if (!atEnd()) {
      const char c = in_[pos_];
      if (c != ',' && c != ']' && c != '}' && !isSpace(c)) {
        return Fail(syntax("invalid character after number"));
      }
    }
    // The text is kept as written; the checks above leave one spelling per integer.
    return Json::Number(std::string(text));
  }

  // Reads four hexadecimal digits after "\u".
  Result<uint32_t> hex4() {
    // pos_ never passes the input size, so the subtraction cannot wrap; fewer than four bytes left
    // means the escape is cut off.
    if (in_.size() - pos_ < 4) return Fail(syntax("truncated Unicode escape"));
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) {
      const int d = hexValue(in_[pos_ + i]);
      if (d < 0) return Fail(syntax("invalid Unicode escape"));
      v = v * 16 + static_cast<uint32_t>(d);
    }
    pos_ += 4;
    return v;
  }

  // The position is just after "\u".
  Result<uint32_t> unicodeEscape() {
    ZUL_ASSIGN_OR_RETURN(const uint32_t first, hex4());
    // A low surrogate may only follow a high one; code units outside D800 to DFFF are returned as
    // they are.
    if (first >= 0xDC00 && first <= 0xDFFF) return Fail(syntax("isolated low surrogate"));
    if (first < 0xD800 || first > 0xDBFF) return first;
    if (in_.size() - pos_ < 2 || in_[pos_] != '\\' || in_[pos_ + 1] != 'u') {
      return Fail(syntax("high surrogate without low surrogate"));
    }
    pos_ += 2;
    ZUL_ASSIGN_OR_RETURN(const uint32_t second, hex4());
    if (second < 0xDC00 || second > 0xDFFF) return Fail(syntax("invalid low surrogate"));
    return 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00);
  }

  // The position is at the opening quote. The whole input is known to be
  // UTF-8, so bytes other than quotes, backslashes and controls are copied.
  Result<std::string> string() {
    pos_++;
    std::string out;
    for (;;) {
      if (atEnd()) return Fail(syntax("unterminated string"));
      const char c = in_[pos_];
      if (c == '"') {
        pos_++;
        return out;
      }
      // Only bytes below 0x20 count as controls; 0x7F and multi-byte UTF-8 sequences are copied
      // through.
      if (static_cast<unsigned char>(c) < 0x20) return Fail(syntax("unescaped control in string"));
      if (c != '\\') {
        out += c;
        pos_++;
        continue;
      }
      // A backslash as the last byte of input cannot start an escape.
      if (pos_ + 1 >= in_.size()) return Fail(syntax("truncated escape"));
      const char e = in_[pos_ + 1];
      pos_ += 2;
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          ZUL_ASSIGN_OR_RETURN(const uint32_t r, unicodeEscape());
          platform::AppendRune(out, r);
          break;
        }
        default: {
          // The byte is printed as the character of that number.
          std::string shown;
          platform::AppendRune(shown, static_cast<unsigned char>(e));
          return Fail(syntax("invalid escape \\" + shown));
        }
      }
    }
  }

  std::string_view in_;
  size_t pos_ = 0;
  int64_t max_depth_;
};

}  // namespace

Result<Json> ParseDocument(std::string_view data, int64_t maxBytes, int64_t maxDepth) {
  // Zero or negative limits and empty input are size or configuration refusals, not syntax errors;
  // the cast runs only once maxBytes is known to be positive.
  if (maxBytes <= 0 || maxDepth <= 0 || data.empty() || data.size() > static_cast<uint64_t>(maxBytes)) {
    return Fail(Failure(kLimitExceeded, "JSON size or configured limit is invalid"));
  }
  // The byte-order mark is itself valid UTF-8, so it needs its own check; validating once here
  // lets string copy raw bytes unchecked.
  if (data.substr(0, 3) == "\xEF\xBB\xBF" || !platform::IsValidUtf8(data)) {
    return Fail(syntax("document is not UTF-8 without BOM"));
  }
  Reader reader(data, maxDepth);
  reader.skipSpace();
  // The top-level value starts at depth 1, so a top-level object or array is itself checked
  // against maxDepth.
  ZUL_ASSIGN_OR_RETURN(Json v, reader.value(1));
  reader.skipSpace();
  // Anything but whitespace after the one value, such as a second value, is refused with its
  // offset.
  if (!reader.atEnd()) return Fail(syntaxAt("content after JSON value", reader.pos()));
  return v;
}

std::string_view typeName(const platform::Json& value) {
  switch (value.kind()) {
    case Json::Kind::kNull:
      return "null";
    case Json::Kind::kBool:
      return "boolean";
    case Json::Kind::kNumber:
      return "number";
    case Json::Kind::kString:
      return "string";
    case Json::Kind::kArray:
      return "array";
    case Json::Kind::kObject:
      return "object";
  }
  // Reached only for a kind outside the listed enumerators.
  return "null";
}

}  // namespace zul::manifest
