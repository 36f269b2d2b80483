// The state files read and written by their known record shapes: the
// decoder binds members straight from the text into the records, and the
// encoder writes the records straight into the output, with no general
// value tree in between. Both follow the general rules of json_record.h
// exactly (member order and omissions, escapes, unknown members refused,
// case-insensitive names, later duplicate wins, null semantics, the same
// error texts and the same precedence of syntax over binding errors), which
// the state fuzz target checks against the general reader and writer.
#ifndef ZUL_STORAGE_STATE_CODEC_H_
#define ZUL_STORAGE_STATE_CODEC_H_

#include <string>
#include <string_view>

#include "platform/result.h"
#include "storage/states.h"

namespace zul::storage {

// Decodes exactly one JSON value from bytes into *out, which should be a
// fresh record, as decodeStrictJSON does.
Status decodeState(std::string_view bytes, libraryState* out);
Status decodeState(std::string_view bytes, headState* out);
Status decodeState(std::string_view bytes, locationState* out);
Status decodeState(std::string_view bytes, identityState* out);

// Replaces *out with the file text of a state, as encodeStateJSON writes it.
// Returns whether the text decodes back to exactly the state: false when a
// text in it is not valid UTF-8 (the writer replaces such bytes).
bool encodeState(const libraryState& state, std::string* out);
bool encodeState(const headState& state, std::string* out);
bool encodeState(const locationState& state, std::string* out);
bool encodeState(const identityState& state, std::string* out);

}  // namespace zul::storage

#endif  // ZUL_STORAGE_STATE_CODEC_H_
