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

#include <functional>
#include <string>
#include <string_view>

#include "platform/fs.h"
#include "platform/result.h"
#include "storage/states.h"

namespace zul::storage {

// Called now and then during a decode with the count of leading bytes the
// decoder is done with (it never reads them again), so that a caller can
// let go of them.
using DecodeProgress = std::function<void(size_t done)>;

// Decodes exactly one JSON value from bytes into *out, which should be a
// fresh record, as decodeStrictJSON does.
Status decodeState(std::string_view bytes, libraryState* out, const DecodeProgress& progress = {});
Status decodeState(std::string_view bytes, headState* out, const DecodeProgress& progress = {});
Status decodeState(std::string_view bytes, locationState* out, const DecodeProgress& progress = {});
Status decodeState(std::string_view bytes, identityState* out, const DecodeProgress& progress = {});

// Reads and checks bytes exactly as decodeState does (the same errors in the
// same order) but keeps no map entry: *out gets its scalars and the
// presence of its maps, which stay empty. For a file that must be valid but
// whose records the reader will not use.
Status checkState(std::string_view bytes, libraryState* out, const DecodeProgress& progress = {});
Status checkState(std::string_view bytes, headState* out, const DecodeProgress& progress = {});
Status checkState(std::string_view bytes, locationState* out, const DecodeProgress& progress = {});
Status checkState(std::string_view bytes, identityState* out, const DecodeProgress& progress = {});

// Replaces *out with the file text of a state, as encodeStateJSON writes it.
// Returns whether the text decodes back to exactly the state: false when a
// text in it is not valid UTF-8 (the writer replaces such bytes).
bool encodeState(const libraryState& state, std::string* out);
bool encodeState(const headState& state, std::string* out);
bool encodeState(const locationState& state, std::string* out);
bool encodeState(const identityState& state, std::string* out);

// The same text handed to sink in pieces as it is made, never gathered
// whole, so that writing a large state file takes no memory of its size.
// Whether the text is lossless, or the sink's first failure (nothing more is
// handed on after it).
Result<bool> encodeState(const libraryState& state, const platform::ByteSink& sink);
Result<bool> encodeState(const headState& state, const platform::ByteSink& sink);
Result<bool> encodeState(const locationState& state, const platform::ByteSink& sink);
Result<bool> encodeState(const identityState& state, const platform::ByteSink& sink);

}  // namespace zul::storage

#endif  // ZUL_STORAGE_STATE_CODEC_H_
