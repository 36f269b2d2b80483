/*
 * Decodes JSON text into Json values through JsonScanner and binds decoded objects into records
 * through per-field reader callbacks. DecodeJsonDocument builds on DecodeJsonValue. BindObject
 * passes each object member to the matching JsonField's read. The Read* factories make those
 * callbacks: they capture the record and field names for error text and a pointer to the
 * destination, which must outlive the returned function.
 */
#include "platform/json_decode.h"

#include <charconv>

#include <fmt/format.h>

#include "platform/json_scanner.h"
#include "platform/quote.h"
#include "platform/utf8.h"

namespace zul::platform {

Result<Json> DecodeJsonValue(std::string_view text, size_t* consumed) {
  JsonScanner d(text);
  d.skipSpace();
  if (d.atEnd()) return Fail("EOF");
  auto v = d.value(0);
  // *consumed is written only on success; on failure the caller's value is left as it was.
  if (v) *consumed = d.pos();
  return v;
}

Result<Json> DecodeJsonDocument(std::string_view text) {
  size_t used = 0;
  ZUL_ASSIGN_OR_RETURN(Json v, DecodeJsonValue(text, &used));
  std::string_view rest = text.substr(used);
  JsonScanner tail(rest);
  tail.skipSpace();
  if (tail.atEnd()) return v;
  size_t more = 0;
  // Trailing text is decoded as a second value only to choose the message: "1 2" yields "content
  // after JSON document", while "1 x" yields the scanner's invalid-character error for 'x'.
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
  // Reached only if kind() holds a value outside the listed enumerators.
  return "value";
}

Error UnmarshalTypeError(const Json& v, std::string_view record, std::string_view name,
                         std::string_view type) {
  std::string what = JsonKindName(v);
  // A number's text is shown, so 1.5 read as an int gives "number 1.5".
  if (v.is_number()) what += " " + v.text();
  return errors::New(fmt::format("json: cannot unmarshal {} into field {}.{} of type {}", what, record, name, type));
}

Status BindObject(const Json& v, std::string_view record, const std::vector<JsonField>& fields) {
  if (v.is_null()) return {};
  if (!v.is_object()) {
    return Fail(fmt::format("json: cannot unmarshal {} into value of type {}", JsonKindName(v), record));
  }
  // Members are applied as they are read, so when a later member fails, the earlier ones have
  // already changed the record.
  for (const auto& [key, value] : v.members()) {
    const JsonField* match = nullptr;
    // An exact match is tried over every field before any case-insensitive match, so an exact name
    // wins over an earlier field that only folds to it.
    for (const JsonField& f : fields) {
      if (f.name == key) {
        match = &f;
        break;
      }
    }
    if (!match) {
      for (const JsonField& f : fields) {
        if (JsonNameMatches(f.name, key)) {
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
    // as_int rejects both non-numbers and numbers that are not whole 64-bit integers, such as 1.5
    // or 1e3.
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
    // Elements are collected locally so that a bad element leaves *out untouched; its error names
    // the element's type as "string".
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
