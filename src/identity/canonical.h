// The canonical form of JSON text (RFC 8785, JSON Canonicalization Scheme):
// what every signed document is signed over.
#ifndef ZUL_IDENTITY_CANONICAL_H_
#define ZUL_IDENTITY_CANONICAL_H_

#include <string>
#include <string_view>

#include "platform/result.h"

namespace zul::identity {

// Reads one JSON value (RFC 8259) and writes it with no insignificant white
// space, object members sorted by the UTF-16 code units of their names,
// strings with minimal escaping and numbers in the ECMAScript form.
// Refuses, with INVALID_MANIFEST "JCS canonicalization failed: ...", text
// that is not JSON, invalid UTF-8, unpaired surrogate escapes, duplicate
// member names, numbers beyond the double range and nesting deeper than
// 1000.
Result<std::string> Canonical(std::string_view json);

}  // namespace zul::identity

#endif  // ZUL_IDENTITY_CANONICAL_H_
