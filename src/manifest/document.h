// The strict JSON reader through which every signed document is read: the
// cartridge manifest and the signed hosting index.
//
// It accepts a strict subset of JSON: UTF-8 without a byte-order mark,
// integers only and only within +-(2^53 - 1), no negative zero, no duplicate
// object members, bounded size and nesting. Every refusal is a manifest Error
// ("LIMIT_EXCEEDED" for the size and configuration check, "INVALID_MANIFEST"
// for everything else) with a fixed message, most of them naming the 0-based
// byte offset at which reading stopped.
#ifndef ZUL_MANIFEST_DOCUMENT_H_
#define ZUL_MANIFEST_DOCUMENT_H_

#include <cstdint>
#include <string_view>

#include "platform/json.h"
#include "platform/result.h"

namespace zul::manifest {

// Limits used for manifests (validation and preparation).
inline constexpr int64_t kManifestMaxBytes = 16384;
inline constexpr int64_t kManifestMaxDepth = 32;

// Reads one JSON document. maxBytes bounds the input size and maxDepth the
// nesting of arrays and objects (the top-level container has depth 1;
// scalars are never depth-checked). Numbers come back as their text exactly
// as written; strings with escapes resolved. The first refusal ends the read
// and no partial value is returned. Pure; safe to call from any thread.
//
// Nesting is read recursively, so maxDepth also bounds the stack used.
Result<platform::Json> ParseDocument(std::string_view data, int64_t maxBytes, int64_t maxDepth);

// The kind name of a value as it appears in messages: "null", "boolean",
// "number", "string", "array" or "object".
std::string_view typeName(const platform::Json& value);

}  // namespace zul::manifest

#endif  // ZUL_MANIFEST_DOCUMENT_H_
