// The general JSON reader for state files, configuration, key files and
// requests, and the binding of decoded objects into records.
//
// Unlike the strict document reader of manifests and indexes, it takes any
// RFC 8259 text: numbers of any form (kept as text), duplicate members (kept
// in order, so the later one wins when bound) and strings whose invalid
// UTF-8 becomes U+FFFD. Its messages are the familiar decoder texts
// ("invalid character 'x' looking for beginning of value", "unexpected EOF").
#ifndef ZUL_PLATFORM_JSON_DECODE_H_
#define ZUL_PLATFORM_JSON_DECODE_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "platform/result.h"

namespace zul::platform {

// Decodes the first JSON value of text (leading white space allowed). Sets
// *consumed to the offset just past the value. Empty or blank input fails
// with "EOF"; a value cut short fails with "unexpected EOF".
Result<Json> DecodeJsonValue(std::string_view text, size_t* consumed);

// Decodes exactly one value followed by nothing but white space. A further
// complete value fails with "content after JSON document"; other trailing
// text fails with the syntax error found there.
Result<Json> DecodeJsonDocument(std::string_view text);

// One member of a record, declared once for reading. read receives the
// member's value, null included (most readers leave their field as it was
// for null).
struct JsonField {
  std::string name;
  std::function<Status(const Json&)> read;
};

// Binds an object into a record: member names match a field exactly or,
// failing that, without regard to ASCII case; an unmatched name fails with
// `json: unknown field "x"`; members are applied in order, so a later
// duplicate wins. record names the record in type errors. A null value for
// the whole record leaves it as it was.
Status BindObject(const Json& v, std::string_view record, const std::vector<JsonField>& fields);

// Readers for common field types. A null leaves *out unchanged; a value of
// the wrong type fails with "json: cannot unmarshal <kind> into field
// <record>.<name> of type <type>".
std::function<Status(const Json&)> ReadString(std::string record, std::string name, std::string* out);
std::function<Status(const Json&)> ReadBool(std::string record, std::string name, bool* out);
std::function<Status(const Json&)> ReadInt(std::string record, std::string name, int64_t* out);
// A list of strings; null makes it empty.
std::function<Status(const Json&)> ReadStringList(std::string record, std::string name,
                                                  std::vector<std::string>* out);

// The type-mismatch error the readers use.
Error UnmarshalTypeError(const Json& v, std::string_view record, std::string_view name,
                         std::string_view type);

// The decoder's name of a JSON value's kind: "string", "number", "bool",
// "array", "object", "null".
const char* JsonKindName(const Json& v);

}  // namespace zul::platform

#endif  // ZUL_PLATFORM_JSON_DECODE_H_
