// The one JSON value type of the program, and its writer.
//
// Numbers are kept as their text, so a value read from a document is written
// back exactly as it stood. Object members keep their order: records write
// their members in declaration order, and maps are built in sorted key order.
#ifndef ZUL_PLATFORM_JSON_H_
#define ZUL_PLATFORM_JSON_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zul::platform {

class Json {
 public:
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  using Member = std::pair<std::string, Json>;

  Json() = default;  // null
  static Json Null() { return Json(); }
  static Json Bool(bool b);
  static Json Number(std::string text);  // text must be a JSON number
  static Json Int(int64_t n);
  static Json String(std::string s);
  static Json Array(std::vector<Json> items = {});
  static Json Object(std::vector<Member> members = {});

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::kNull; }
  bool is_bool() const { return kind_ == Kind::kBool; }
  bool is_number() const { return kind_ == Kind::kNumber; }
  bool is_string() const { return kind_ == Kind::kString; }
  bool is_array() const { return kind_ == Kind::kArray; }
  bool is_object() const { return kind_ == Kind::kObject; }

  bool as_bool() const { return bool_; }
  // The number's text, or the string's value.
  const std::string& text() const { return text_; }
  // The number as a whole 64-bit integer, when its text is one.
  std::optional<int64_t> as_int() const;
  const std::vector<Json>& items() const { return items_; }
  std::vector<Json>& items() { return items_; }
  const std::vector<Member>& members() const { return members_; }
  std::vector<Member>& members() { return members_; }

  // Appends an array element.
  Json& push(Json v);
  // Appends a member (no check for an existing one).
  Json& add(std::string key, Json v);
  // The last member with this exact name, or nullptr.
  const Json* find(std::string_view key) const;

  friend bool operator==(const Json& a, const Json& b);

 private:
  Kind kind_ = Kind::kNull;
  bool bool_ = false;
  std::string text_;
  std::vector<Json> items_;
  std::vector<Member> members_;
};

enum class JsonStyle {
  kIndented,  // two spaces, for files and command output
  kCompact,   // for the local API
};

// Writes v with the program's settings: <, >, & and U+2028, U+2029 escaped,
// invalid UTF-8 replaced by U+FFFD. No trailing newline.
std::string WriteJson(const Json& v, JsonStyle style = JsonStyle::kIndented);

// Appends s as a JSON string literal (quotes included) with the same escaping.
void AppendJsonString(std::string& out, std::string_view s);

}  // namespace zul::platform

#endif  // ZUL_PLATFORM_JSON_H_
