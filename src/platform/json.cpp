/*
 * Json holds one value: a kind tag plus fields for a bool, text for numbers and strings, items for
 * arrays and members for objects. Numbers keep their text as given and are written back unchanged.
 * WriteJson writes a value recursively, in compact form or indented two spaces per level. Strings
 * are escaped so that the output can also be embedded in HTML.
 */
#include "platform/json.h"

#include <array>
#include <charconv>

#include "platform/utf8.h"

namespace zul::platform {

Json Json::Bool(bool b) {
  Json v;
  v.kind_ = Kind::kBool;
  v.bool_ = b;
  return v;
}

// The text is not checked; whatever is stored is written out verbatim as the number.
Json Json::Number(std::string text) {
  Json v;
  v.kind_ = Kind::kNumber;
  v.text_ = std::move(text);
  return v;
}

Json Json::Int(int64_t n) { return Number(std::to_string(n)); }

Json Json::String(std::string s) {
  Json v;
  v.kind_ = Kind::kString;
  v.text_ = std::move(s);
  return v;
}

Json Json::Array(std::vector<Json> items) {
  Json v;
  v.kind_ = Kind::kArray;
  v.items_ = std::move(items);
  return v;
}

Json Json::Object(std::vector<Member> members) {
  Json v;
  v.kind_ = Kind::kObject;
  v.members_ = std::move(members);
  return v;
}

// Succeeds only when the whole text parses as a base-10 int64: "12" gives 12, while "1.5", "1e3"
// and out-of-range values give nullopt.
std::optional<int64_t> Json::as_int() const {
  if (kind_ != Kind::kNumber) return std::nullopt;
  int64_t n = 0;
  const char* end = text_.data() + text_.size();
  auto [p, ec] = std::from_chars(text_.data(), end, n);
  if (ec != std::errc() || p != end) return std::nullopt;
  return n;
}

Json& Json::push(Json v) {
  items_.push_back(std::move(v));
  return items_.back();
}

Json& Json::add(std::string key, Json v) {
  members_.emplace_back(std::move(key), std::move(v));
  return members_.back().second;
}

// Searches from the back, so with a repeated key the last one added wins.
const Json* Json::find(std::string_view key) const {
  for (auto it = members_.rbegin(); it != members_.rend(); ++it) {
    if (it->first == key) return &it->second;
  }
  return nullptr;
}

bool operator==(const Json& a, const Json& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case Json::Kind::kNull:
      return true;
    case Json::Kind::kBool:
      return a.bool_ == b.bool_;
    case Json::Kind::kNumber:
    case Json::Kind::kString:
      return a.text_ == b.text_;
    case Json::Kind::kArray:
      return a.items_ == b.items_;
    case Json::Kind::kObject:
      // Objects compare member by member in order, so the same keys in a different order are
      // unequal.
      return a.members_ == b.members_;
  }
  return false;
}

namespace {

// Bytes written inside a string as they are: printable ASCII and DEL, except
// the quote, the backslash and the three characters escaped for HTML.
constexpr std::array<bool, 256> kPlainJson = [] {
  std::array<bool, 256> t{};
  // 0x7F is included because the loop runs up to 0x80; every byte at or above 0x80 falls to the
  // UTF-8 branch.
  for (int c = 0x20; c < 0x80; c++) t[c] = c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
  return t;
}();

}  // namespace

void AppendJsonString(std::string& out, std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  for (size_t i = 0; i < s.size();) {
    // A run of printable ASCII that needs no escape is copied at once.
    size_t end = i;
    while (end < s.size() && kPlainJson[static_cast<unsigned char>(s[end])]) end++;
    out.append(s.data() + i, end - i);
    if (end == s.size()) break;
    i = end;
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      i++;
      switch (c) {
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        case '\b': out += "\\b"; continue;
        case '\f': out += "\\f"; continue;
        default: break;
      }
      // The other controls and the HTML characters.
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
      continue;
    }
    size_t len;
    const int32_t r = DecodeRune(s, i, &len);
    if (r < 0) {
      out += "\\ufffd";
    } else if (r == 0x2028 || r == 0x2029) {
      out += r == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out.append(s.substr(i, len));
    }
    i += len;
  }
  out += '"';
}

namespace {

void Newline(std::string& out, JsonStyle style, int depth) {
  if (style == JsonStyle::kCompact) return;
  out += '\n';
  out.append(static_cast<size_t>(depth) * 2, ' ');
}

void Write(std::string& out, const Json& v, JsonStyle style, int depth) {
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
      AppendJsonString(out, v.text());
      return;
    case Json::Kind::kArray: {
      // Empty containers are written as [] or {} with no newline inside.
      if (v.items().empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const Json& item : v.items()) {
        if (!first) out += ',';
        first = false;
        Newline(out, style, depth + 1);
        Write(out, item, style, depth + 1);
      }
      // The closing bracket sits at the parent's depth, below the items indented one level deeper.
      Newline(out, style, depth);
      out += ']';
      return;
    }
    case Json::Kind::kObject: {
      if (v.members().empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (const auto& [key, value] : v.members()) {
        if (!first) out += ',';
        first = false;
        Newline(out, style, depth + 1);
        AppendJsonString(out, key);
        out += style == JsonStyle::kCompact ? ":" : ": ";
        Write(out, value, style, depth + 1);
      }
      Newline(out, style, depth);
      out += '}';
      return;
    }
  }
}

}  // namespace

std::string WriteJson(const Json& v, JsonStyle style) {
  std::string out;
  Write(out, v, style, 0);
  return out;
}

}  // namespace zul::platform
