/*
 * Puts JSON text into a canonical form. Reader parses the whole input into a Json tree, refusing
 * anything outside strict JSON, duplicate keys and nesting deeper than kMaxDepth. As it goes, it
 * rewrites each number with FormatNumber and sorts each object's members by their keys' UTF-16
 * code units. Write then prints the tree with no whitespace, escaping strings only where it must.
 * Canonical ties the two together and reports any parse failure as kInvalidManifest with the
 * reader's message.
 */
#include "identity/canonical.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>

#include "identity/error.h"
#include "identity/number_text.h"
#include "platform/encoding.h"
#include "platform/json.h"
#include "platform/quote.h"
#include "platform/utf8.h"

namespace zul::identity {
namespace {

using platform::Json;

// Deeper nesting is refused rather than recursed into; signed documents nest
// a few levels.
constexpr int kMaxDepth = 1000;

// Keys are compared as UTF-16 because that order differs from UTF-8 byte order above U+FFFF:
// U+10000 (0xD800 0xDC00) sorts before U+FF61, though its UTF-8 begins with F0 against EF. The
// input comes from String, which has already checked the UTF-8.
std::u16string Utf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t len;
    const int32_t r = platform::DecodeRune(s, i, &len);  // already validated
    i += len;
    if (r >= 0x10000) {
      // Split into a surrogate pair: U+1F600 minus 0x10000 is 0xF600, whose top ten bits 0x3D give
      // 0xD83D and whose low ten bits 0x200 give 0xDE00.
      out += static_cast<char16_t>(0xD800 + ((r - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((r - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(r);
    }
  }
  return out;
}

// A recursive-descent reader of RFC 8259 text into Json, with numbers
// already in their canonical text and object members already sorted.
class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}

  // Exactly one value, with optional whitespace around it; "1 2" fails on the second value.
  bool Document(Json* out) {
    SkipSpace();
    if (!Value(out, 1)) return false;
    SkipSpace();
    if (pos_ < in_.size()) return Invalid("after top-level value");
    return true;
  }

  const std::string& error() const { return error_; }

 private:
  bool Fail(std::string msg) {
    error_ = std::move(msg);
    return false;
  }
  bool Invalid(const char* context) {
    if (pos_ >= in_.size()) return Fail("unexpected end of JSON input");
    const auto c = static_cast<unsigned char>(in_[pos_]);
    // Failures quote the offending byte and name where the reader stood, or report the end of
    // input when no byte is left.
    return Fail("invalid character " + platform::quoteRune(c) + " " + context);
  }
  void SkipSpace() {
    while (pos_ < in_.size() &&
           (in_[pos_] == ' ' || in_[pos_] == '\t' || in_[pos_] == '\n' || in_[pos_] == '\r')) {
      ++pos_;
    }
  }
  bool Literal(std::string_view word) {
    for (char c : word) {
      if (pos_ >= in_.size() || in_[pos_] != c) return Invalid("in literal");
      ++pos_;
    }
    return true;
  }

  bool Value(Json* out, int depth) {
    if (pos_ >= in_.size()) return Fail("unexpected end of JSON input");
    switch (in_[pos_]) {
      case '{':
        return Object(out, depth);
      case '[':
        return Array(out, depth);
      case '"': {
        std::string s;
        if (!String(&s)) return false;
        *out = Json::String(std::move(s));
        return true;
      }
      // Each literal's value is set before its word is checked; on a mismatch such as "tru" the
      // whole Document fails, so the early value is never used.
      case 't':
        *out = Json::Bool(true);
        return Literal("true");
      case 'f':
        *out = Json::Bool(false);
        return Literal("false");
      case 'n':
        *out = Json::Null();
        return Literal("null");
      default:
        if (in_[pos_] == '-' || (in_[pos_] >= '0' && in_[pos_] <= '9')) return Number(out);
        return Invalid("looking for beginning of value");
    }
  }

  bool Object(Json* out, int depth) {
    // The top value has depth 1 and each nested container adds one, so 1000 nested arrays are
    // read, while the 1001st is refused before its bracket is consumed.
    if (depth > kMaxDepth) return Fail("exceeded max depth");
    ++pos_;
    std::vector<Json::Member> members;
    SkipSpace();
    if (pos_ < in_.size() && in_[pos_] == '}') {
      ++pos_;
      *out = Json::Object();
      return true;
    }
    while (true) {
      SkipSpace();
      if (pos_ >= in_.size() || in_[pos_] != '"')
        return Invalid("looking for beginning of object key string");
      std::string key;
      if (!String(&key)) return false;
      SkipSpace();
      if (pos_ >= in_.size() || in_[pos_] != ':') return Invalid("after object key");
      ++pos_;
      SkipSpace();
      Json value;
      if (!Value(&value, depth + 1)) return false;
      members.emplace_back(std::move(key), std::move(value));
      SkipSpace();
      if (pos_ < in_.size() && in_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < in_.size() && in_[pos_] == '}') {
        ++pos_;
        break;
      }
      return Invalid("after object key:value pair");
    }
    return Sorted(std::move(members), out);
  }

  bool Sorted(std::vector<Json::Member> members, Json* out) {
    std::vector<std::u16string> keys;
    keys.reserve(members.size());
    for (const auto& m : members) keys.push_back(Utf16(m.first));
    std::vector<size_t> order(members.size());
    std::iota(order.begin(), order.end(), 0);
    // std::sort is not stable, but equal keys are refused below, so the output order is fixed by
    // the keys alone.
    std::sort(order.begin(), order.end(), [&keys](size_t a, size_t b) { return keys[a] < keys[b]; });
    std::vector<Json::Member> sorted;
    sorted.reserve(members.size());
    for (size_t i = 0; i < order.size(); ++i) {
      // Equal keys land side by side after sorting. Distinct UTF-8 strings give distinct UTF-16,
      // so equality here means the same key sent twice, as in {"a":1,"a":2}.
      if (i > 0 && keys[order[i]] == keys[order[i - 1]]) {
        return Fail("duplicate key " + platform::quote(members[order[i]].first));
      }
      sorted.push_back(std::move(members[order[i]]));
    }
    *out = Json::Object(std::move(sorted));
    return true;
  }

  bool Array(Json* out, int depth) {
    if (depth > kMaxDepth) return Fail("exceeded max depth");
    ++pos_;
    std::vector<Json> items;
    SkipSpace();
    if (pos_ < in_.size() && in_[pos_] == ']') {
      ++pos_;
      *out = Json::Array();
      return true;
    }
    while (true) {
      SkipSpace();
      Json item;
      if (!Value(&item, depth + 1)) return false;
      items.push_back(std::move(item));
      SkipSpace();
      if (pos_ < in_.size() && in_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < in_.size() && in_[pos_] == ']') {
        ++pos_;
        break;
      }
      return Invalid("after array element");
    }
    *out = Json::Array(std::move(items));
    return true;
  }

  bool Digits() {
    if (pos_ >= in_.size() || in_[pos_] < '0' || in_[pos_] > '9') return Invalid("in numeric literal");
    while (pos_ < in_.size() && in_[pos_] >= '0' && in_[pos_] <= '9') ++pos_;
    return true;
  }

  bool Number(Json* out) {
    const size_t start = pos_;
    if (in_[pos_] == '-') ++pos_;
    // A leading zero stands alone: for "01" the number ends after "0", and the caller then refuses
    // "1" as the wrong character after a value.
    if (pos_ < in_.size() && in_[pos_] == '0') {
      ++pos_;
    } else if (!Digits()) {
      return false;
    }
    if (pos_ < in_.size() && in_[pos_] == '.') {
      ++pos_;
      if (!Digits()) return false;
    }
    if (pos_ < in_.size() && (in_[pos_] == 'e' || in_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < in_.size() && (in_[pos_] == '+' || in_[pos_] == '-')) ++pos_;
      if (!Digits()) return false;
    }
    const std::string text(in_.substr(start, pos_ - start));
    const double v = std::strtod(text.c_str(), nullptr);  // the grammar above is strtod's subset
    // Overflow such as "1e400" gives infinity and is refused, while underflow such as "1e-400"
    // stays finite. Any finite value is then kept only as FormatNumber's text, so "1.0", "1e0" and
    // "10e-1" end alike.
    if (!std::isfinite(v)) return Fail("number " + text + " is out of range");
    *out = Json::Number(FormatNumber(v));
    return true;
  }

  int Hex4() {
    // With fewer than four characters left, pos_ jumps to the end so the caller's Invalid reports
    // an unexpected end. On a non-hex digit, pos_ stays on that digit and Invalid quotes it.
    if (in_.size() - pos_ < 4) {
      pos_ = in_.size();
      return -1;
    }
    int v = 0;
    for (int i = 0; i < 4; ++i, ++pos_) {
      const int d = platform::HexDigitValue(in_[pos_]);
      if (d < 0) return -1;
      v = v << 4 | d;
    }
    return v;
  }

  bool Escape(std::string* out) {
    if (pos_ >= in_.size()) return Fail("unexpected end of JSON input");
    const char c = in_[pos_++];
    switch (c) {
      case '"':
        *out += '"';
        return true;
      case '\\':
        *out += '\\';
        return true;
      case '/':
        *out += '/';
        return true;
      case 'b':
        *out += '\b';
        return true;
      case 'f':
        *out += '\f';
        return true;
      case 'n':
        *out += '\n';
        return true;
      case 'r':
        *out += '\r';
        return true;
      case 't':
        *out += '\t';
        return true;
      case 'u':
        break;
      default:
        // Step back so that Invalid quotes the character after the backslash, such as "x" in "\x".
        --pos_;
        return Invalid("in string escape code");
    }
    int r = Hex4();
    if (r < 0) return Invalid("in \\u hexadecimal character escape");
    if (r >= 0xDC00 && r <= 0xDFFF) return Fail("unpaired surrogate in string escape");
    if (r >= 0xD800 && r <= 0xDBFF) {
      if (in_.substr(pos_, 2) != "\\u") return Fail("unpaired surrogate in string escape");
      pos_ += 2;
      const int low = Hex4();
      if (low < 0) return Invalid("in \\u hexadecimal character escape");
      if (low < 0xDC00 || low > 0xDFFF) return Fail("unpaired surrogate in string escape");
      r = 0x10000 + ((r - 0xD800) << 10) + (low - 0xDC00);
    }
    // The code point is appended as a rune like the literal characters String copies, so escaped
    // and literal spellings of a character end as the same stored text.
    platform::AppendRune(*out, static_cast<uint32_t>(r));
    return true;
  }

  bool String(std::string* out) {
    ++pos_;  // the opening quote
    while (true) {
      const size_t run = pos_;
      while (pos_ < in_.size()) {
        const auto c = static_cast<unsigned char>(in_[pos_]);
        // Plain ASCII is copied in runs. The loop stops at the closing quote, at an escape, at a
        // raw control character, which is refused, or at a non-ASCII byte, which is checked as
        // UTF-8 and copied unchanged.
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++pos_;
      }
      out->append(in_.substr(run, pos_ - run));
      if (pos_ >= in_.size()) return Fail("unexpected end of JSON input");
      const auto c = static_cast<unsigned char>(in_[pos_]);
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c == '\\') {
        ++pos_;
        if (!Escape(out)) return false;
      } else if (c < 0x20) {
        return Invalid("in string literal");
      } else {
        size_t len;
        if (platform::DecodeRune(in_, pos_, &len) < 0) return Fail("invalid UTF-8 in string");
        out->append(in_.substr(pos_, len));
        pos_ += len;
      }
    }
  }

  std::string_view in_;
  size_t pos_ = 0;
  std::string error_;
};

void WriteString(std::string& out, const std::string& s) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\b':
        out += "\\b";
        continue;
      case '\f':
        out += "\\f";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      default:
        break;
    }
    if (c < 0x20) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += ch;
    }
  }
  out += '"';
}

// No whitespace goes between tokens; numbers print their stored canonical text, and members come
// out in the order Sorted gave them.
void Write(std::string& out, const Json& v) {
  switch (v.kind()) {
    case Json::Kind::kNull:
      out += "null";
      return;
    case Json::Kind::kBool:
      out += v.as_bool() ? "true" : "false";
      return;
    case Json::Kind::kNumber:
      out += v.text();
      return;
    case Json::Kind::kString:
      WriteString(out, v.text());
      return;
    case Json::Kind::kArray: {
      out += '[';
      for (size_t i = 0; i < v.items().size(); ++i) {
        if (i > 0) out += ',';
        Write(out, v.items()[i]);
      }
      out += ']';
      return;
    }
    case Json::Kind::kObject: {
      out += '{';
      for (size_t i = 0; i < v.members().size(); ++i) {
        if (i > 0) out += ',';
        WriteString(out, v.members()[i].first);
        out += ':';
        Write(out, v.members()[i].second);
      }
      out += '}';
      return;
    }
  }
}

}  // namespace

Result<std::string> Canonical(std::string_view json) {
  Reader reader(json);
  Json value;
  if (!reader.Document(&value)) {
    // Every parse failure becomes kInvalidManifest, with the reader's message prefixed by the
    // canonicalization context.
    return Fail(Failure(kInvalidManifest,
                        errors::Wrap(errors::New(reader.error()), "JCS canonicalization failed: ")));
  }
  std::string out;
  // Only a capacity guess; the output may still grow past it.
  out.reserve(json.size());
  Write(out, value);
  return out;
}

}  // namespace zul::identity
