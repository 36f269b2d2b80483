// Records with a JSON form declared once.
//
// A record lists its members in one table (name, field, omit-when-empty
// rule); the same table writes the record (members in table order, maps with
// sorted keys) and reads it with the general reader's rules: unknown members
// refused, names matched exactly or else without regard to case, a later
// duplicate wins, null empties a map or list and leaves anything else as it
// was, integers only as plain literals in range, times only as RFC 3339 text.
//
//   struct Head {
//     std::string name;
//     int64_t version = 0;
//     static const JsonRecord<Head>& JsonForm() {
//       static const JsonRecord<Head> form("Head", {Member("name", &Head::name),
//                                                   Member("version", &Head::version)});
//       return form;
//     }
//   };
#ifndef ZUL_PLATFORM_JSON_RECORD_H_
#define ZUL_PLATFORM_JSON_RECORD_H_

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/json.h"
#include "platform/json_decode.h"
#include "platform/result.h"
#include "platform/time.h"

namespace zul::platform {

// The zero time of a record: a time member that was never set, the instant
// "0001-01-01T00:00:00Z" (earlier than any time the library records).
inline constexpr Time kZeroTime = Time(std::chrono::seconds(-62135596800));
inline constexpr std::string_view kZeroTimeText = "0001-01-01T00:00:00Z";

// Where a value is read, for type errors: the innermost record's name and
// the dotted member path from the outermost record.
struct JsonPlace {
  std::string record;
  std::string path;
};

template <class R>
class JsonRecord;

// The JSON form of one field type: Type() names it in errors, Write makes
// its value, Read reads one (null included), Empty tells the omit rule.
template <class T, class Enable = void>
struct JsonCodec;

template <>
struct JsonCodec<std::string> {
  static std::string Type() { return "string"; }
  static Json Write(const std::string& v) { return Json::String(v); }
  static Status Read(const Json& j, std::string* out, const JsonPlace& at) {
    return ReadString(at.record, at.path, out)(j);
  }
  static bool Empty(const std::string& v) { return v.empty(); }
};

template <>
struct JsonCodec<bool> {
  static std::string Type() { return "bool"; }
  static Json Write(bool v) { return Json::Bool(v); }
  static Status Read(const Json& j, bool* out, const JsonPlace& at) { return ReadBool(at.record, at.path, out)(j); }
  static bool Empty(bool v) { return !v; }
};

template <>
struct JsonCodec<int64_t> {
  static std::string Type() { return "int64"; }
  static Json Write(int64_t v) { return Json::Int(v); }
  static Status Read(const Json& j, int64_t* out, const JsonPlace& at) {
    return ReadInt(at.record, at.path, out)(j);
  }
  static bool Empty(int64_t v) { return v == 0; }
};

template <>
struct JsonCodec<Time> {
  static std::string Type() { return "time"; }
  static Json Write(Time v) {
    return Json::String(v == kZeroTime ? std::string(kZeroTimeText) : FormatRFC3339(v));
  }
  static Status Read(const Json& j, Time* out, const JsonPlace& at) {
    if (j.is_null()) return {};
    if (!j.is_string()) return Fail(UnmarshalTypeError(j, at.record, at.path, Type()));
    if (j.text() == kZeroTimeText) {
      *out = kZeroTime;
      return {};
    }
    ZUL_ASSIGN_OR_RETURN(*out, ParseRFC3339(j.text()));
    return {};
  }
  static bool Empty(Time) { return false; }
};

// A record: any type with a static JsonForm() table.
template <class R>
struct JsonCodec<R, std::void_t<decltype(R::JsonForm())>> {
  static std::string Type() { return R::JsonForm().name(); }
  static Json Write(const R& v) { return R::JsonForm().Write(v); }
  static Status Read(const Json& j, R* out, const JsonPlace& at) {
    if (j.is_null()) return {};
    if (!j.is_object()) return Fail(UnmarshalTypeError(j, at.record, at.path, Type()));
    return R::JsonForm().Read(j, out, at.path);
  }
  static bool Empty(const R&) { return false; }
};

// A list; null empties it, and each element is read into a fresh value.
template <class T>
struct JsonCodec<std::vector<T>> {
  static std::string Type() { return "[]" + JsonCodec<T>::Type(); }
  static Json Write(const std::vector<T>& v) {
    Json out = Json::Array();
    for (const T& item : v) out.push(JsonCodec<T>::Write(item));
    return out;
  }
  static Status Read(const Json& j, std::vector<T>* out, const JsonPlace& at) {
    if (j.is_null()) {
      out->clear();
      return {};
    }
    if (!j.is_array()) return Fail(UnmarshalTypeError(j, at.record, at.path, Type()));
    std::vector<T> items;
    items.reserve(j.items().size());
    for (const Json& e : j.items()) {
      T item{};
      ZUL_RETURN_IF_ERROR(JsonCodec<T>::Read(e, &item, at));
      items.push_back(std::move(item));
    }
    *out = std::move(items);
    return {};
  }
  static bool Empty(const std::vector<T>& v) { return v.empty(); }
};

// A map with text keys, written in ascending byte order of its keys. Null
// empties it; an object adds its members to it, each read into a fresh
// value, so a later duplicate key wins.
template <class V>
struct JsonCodec<std::map<std::string, V>> {
  static std::string Type() { return "map[string]" + JsonCodec<V>::Type(); }
  static Json Write(const std::map<std::string, V>& v) {
    Json out = Json::Object();
    for (const auto& [key, value] : v) out.add(key, JsonCodec<V>::Write(value));
    return out;
  }
  static Status Read(const Json& j, std::map<std::string, V>* out, const JsonPlace& at) {
    if (j.is_null()) {
      out->clear();
      return {};
    }
    if (!j.is_object()) return Fail(UnmarshalTypeError(j, at.record, at.path, Type()));
    for (const auto& [key, e] : j.members()) {
      V value{};
      ZUL_RETURN_IF_ERROR(JsonCodec<V>::Read(e, &value, at));
      (*out)[key] = std::move(value);
    }
    return {};
  }
  static bool Empty(const std::map<std::string, V>& v) { return v.empty(); }
};

// One member of a record's table.
template <class R>
struct JsonMember {
  std::string name;
  std::function<Json(const R&)> write;
  // Set for an omit-when-empty member: true when it is left out.
  std::function<bool(const R&)> omitted;
  std::function<Status(R&, const Json&, const JsonPlace&)> read;
};

enum class Omit { kNever, kWhenEmpty };

// A member bound to a field of the record.
template <class R, class T>
JsonMember<R> Member(std::string name, T R::*field, Omit omit = Omit::kNever) {
  JsonMember<R> m;
  m.name = std::move(name);
  m.write = [field](const R& r) { return JsonCodec<T>::Write(r.*field); };
  if (omit == Omit::kWhenEmpty) m.omitted = [field](const R& r) { return JsonCodec<T>::Empty(r.*field); };
  m.read = [field](R& r, const Json& j, const JsonPlace& at) { return JsonCodec<T>::Read(j, &(r.*field), at); };
  return m;
}

// A member bound to a field, which also records in *present whether the last
// value read for it was something other than null (a map that must be
// present, for example).
template <class R, class T>
JsonMember<R> PresentMember(std::string name, T R::*field, bool R::*present) {
  JsonMember<R> m = Member(std::move(name), field);
  m.read = [field, present](R& r, const Json& j, const JsonPlace& at) -> Status {
    ZUL_RETURN_IF_ERROR(JsonCodec<T>::Read(j, &(r.*field), at));
    r.*present = !j.is_null();
    return {};
  };
  return m;
}

// The table of a record's members, in written order.
template <class R>
class JsonRecord {
 public:
  JsonRecord(std::string name, std::vector<JsonMember<R>> members)
      : name_(std::move(name)), members_(std::move(members)) {}

  const std::string& name() const { return name_; }

  Json Write(const R& r) const {
    Json out = Json::Object();
    for (const JsonMember<R>& m : members_) {
      if (m.omitted && m.omitted(r)) continue;
      out.add(m.name, m.write(r));
    }
    return out;
  }

  // Reads an object (or null, which changes nothing) into *r. path is the
  // dotted path of the record inside the outermost one, empty at the top.
  Status Read(const Json& v, R* r, const std::string& path = "") const {
    std::vector<JsonField> fields;
    fields.reserve(members_.size());
    for (const JsonMember<R>& m : members_) {
      JsonPlace at{name_, path.empty() ? m.name : path + "." + m.name};
      fields.push_back(JsonField{m.name, [&m, r, at = std::move(at)](const Json& j) { return m.read(*r, j, at); }});
    }
    return BindObject(v, name_, fields);
  }

 private:
  std::string name_;
  std::vector<JsonMember<R>> members_;
};

// The JSON form of a record value.
template <class R>
Json ToJson(const R& r) {
  return R::JsonForm().Write(r);
}

// Reads a decoded value into a record by its table.
template <class R>
Status FromJson(const Json& v, R* r) {
  return R::JsonForm().Read(v, r);
}

}  // namespace zul::platform

#endif  // ZUL_PLATFORM_JSON_RECORD_H_
