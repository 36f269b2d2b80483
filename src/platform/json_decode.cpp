#include "platform/json_decode.h"

#include <charconv>

#include <fmt/format.h>

#include "platform/encoding.h"
#include "platform/quote.h"
#include "platform/utf8.h"

namespace zul::platform {
namespace {

// Deeper nesting than this is refused rather than recursed into; the files
// and requests read here nest a few levels at most.
constexpr int kMaxDepth = 512;

class Decoder {
 public:
  explicit Decoder(std::string_view text) : s_(text) {}

  Result<Json> value(int depth) {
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

  void skipSpace() {
    while (!atEnd() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) pos_++;
  }
  bool atEnd() const { return pos_ >= s_.size(); }
  size_t pos() const { return pos_; }
  // True when the input ended before the value did.
  bool ranOut() const { return ran_out_; }

 private:
  Error invalid(char c, std::string_view context) {
    return errors::New(fmt::format("invalid character {} {}", quoteRune(static_cast<unsigned char>(c)), context));
  }
  Error unexpectedEnd() {
    ran_out_ = true;
    return errors::New("unexpected EOF");
  }

  Result<Json> literal(std::string_view word, Json v) {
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

  bool digit() const { return !atEnd() && s_[pos_] >= '0' && s_[pos_] <= '9'; }

  Result<Json> number() {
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

  Result<uint32_t> hex4() {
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
  Result<uint32_t> unicodeEscape() {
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

  Result<std::string> string() {
    pos_++;  // opening quote
    std::string out;
    while (true) {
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
      if (c < 0x80) {
        out += static_cast<char>(c);
        pos_++;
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

  Result<Json> array(int depth) {
    pos_++;
    Json v = Json::Array();
    skipSpace();
    if (atEnd()) return Fail(unexpectedEnd());
    if (s_[pos_] == ']') {
      pos_++;
      return v;
    }
    while (true) {
      ZUL_ASSIGN_OR_RETURN(Json item, value(depth + 1));
      v.push(std::move(item));
      skipSpace();
      if (atEnd()) return Fail(unexpectedEnd());
      const char c = s_[pos_++];
      if (c == ']') return v;
      if (c != ',') return Fail(invalid(c, "after array element"));
    }
  }

  Result<Json> object(int depth) {
    pos_++;
    Json v = Json::Object();
    skipSpace();
    if (atEnd()) return Fail(unexpectedEnd());
    if (s_[pos_] == '}') {
      pos_++;
      return v;
    }
    while (true) {
      skipSpace();
      if (atEnd()) return Fail(unexpectedEnd());
      if (s_[pos_] != '"') return Fail(invalid(s_[pos_], "looking for beginning of object key string"));
      ZUL_ASSIGN_OR_RETURN(std::string key, string());
      skipSpace();
      if (atEnd()) return Fail(unexpectedEnd());
      if (s_[pos_] != ':') return Fail(invalid(s_[pos_], "after object key"));
      pos_++;
      ZUL_ASSIGN_OR_RETURN(Json member, value(depth + 1));
      v.add(std::move(key), std::move(member));
      skipSpace();
      if (atEnd()) return Fail(unexpectedEnd());
      const char c = s_[pos_++];
      if (c == '}') return v;
      if (c != ',') return Fail(invalid(c, "after object key:value pair"));
    }
  }

  std::string_view s_;
  size_t pos_ = 0;
  bool ran_out_ = false;
};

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

// True when the member name key matches the ASCII field name without regard
// to case.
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

Result<Json> DecodeJsonValue(std::string_view text, size_t* consumed) {
  Decoder d(text);
  d.skipSpace();
  if (d.atEnd()) return Fail("EOF");
  auto v = d.value(0);
  if (v) *consumed = d.pos();
  return v;
}

Result<Json> DecodeJsonDocument(std::string_view text) {
  size_t used = 0;
  ZUL_ASSIGN_OR_RETURN(Json v, DecodeJsonValue(text, &used));
  std::string_view rest = text.substr(used);
  Decoder tail(rest);
  tail.skipSpace();
  if (tail.atEnd()) return v;
  size_t more = 0;
  auto next = DecodeJsonValue(rest, &more);
  if (next) return Fail("content after JSON document");
  return Fail(next.error());
}

const char* JsonKindName(const Json& v) {
  switch (v.kind()) {
    case Json::Kind::kNull: return "null";
    case Json::Kind::kBool: return "bool";
    case Json::Kind::kNumber: return "number";
    case Json::Kind::kString: return "string";
    case Json::Kind::kArray: return "array";
    case Json::Kind::kObject: return "object";
  }
  return "value";
}

Error UnmarshalTypeError(const Json& v, std::string_view record, std::string_view name,
                         std::string_view type) {
  std::string what = JsonKindName(v);
  if (v.is_number()) what += " " + v.text();
  return errors::New(fmt::format("json: cannot unmarshal {} into field {}.{} of type {}", what, record, name, type));
}

Status BindObject(const Json& v, std::string_view record, const std::vector<JsonField>& fields) {
  if (v.is_null()) return {};
  if (!v.is_object()) {
    return Fail(fmt::format("json: cannot unmarshal {} into value of type {}", JsonKindName(v), record));
  }
  for (const auto& [key, value] : v.members()) {
    const JsonField* match = nullptr;
    for (const JsonField& f : fields) {
      if (f.name == key) {
        match = &f;
        break;
      }
    }
    if (!match) {
      for (const JsonField& f : fields) {
        if (EqualFold(f.name, key)) {
          match = &f;
          break;
        }
      }
    }
    if (!match) return Fail("json: unknown field " + quote(key));
    ZUL_RETURN_IF_ERROR(match->read(value));
  }
  return {};
}

std::function<Status(const Json&)> ReadString(std::string record, std::string name, std::string* out) {
  return [record, name, out](const Json& v) -> Status {
    if (v.is_null()) return {};
    if (!v.is_string()) return Fail(UnmarshalTypeError(v, record, name, "string"));
    *out = v.text();
    return {};
  };
}

std::function<Status(const Json&)> ReadBool(std::string record, std::string name, bool* out) {
  return [record, name, out](const Json& v) -> Status {
    if (v.is_null()) return {};
    if (!v.is_bool()) return Fail(UnmarshalTypeError(v, record, name, "bool"));
    *out = v.as_bool();
    return {};
  };
}

std::function<Status(const Json&)> ReadInt(std::string record, std::string name, int64_t* out) {
  return [record, name, out](const Json& v) -> Status {
    if (v.is_null()) return {};
    auto n = v.as_int();
    if (!n) return Fail(UnmarshalTypeError(v, record, name, "int64"));
    *out = *n;
    return {};
  };
}

std::function<Status(const Json&)> ReadStringList(std::string record, std::string name,
                                                  std::vector<std::string>* out) {
  return [record, name, out](const Json& v) -> Status {
    if (v.is_null()) {
      out->clear();
      return {};
    }
    if (!v.is_array()) return Fail(UnmarshalTypeError(v, record, name, "[]string"));
    std::vector<std::string> items;
    for (const Json& item : v.items()) {
      if (!item.is_string()) return Fail(UnmarshalTypeError(item, record, name, "string"));
      items.push_back(item.text());
    }
    *out = std::move(items);
    return {};
  };
}

}  // namespace zul::platform
