// Reading and writing the data directory's files: strict JSON state files,
// atomic replacement and immutable object files.
#ifndef ZUL_STORAGE_STATE_FILES_H_
#define ZUL_STORAGE_STATE_FILES_H_

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

#include "platform/json.h"
#include "platform/fs.h"
#include "platform/json_record.h"
#include "platform/result.h"

namespace zul::storage {

// Creates dir and any missing parents with mode 0700 whatever the umask;
// existing directories are fine.
Status makeDirs(const std::string& dir);

// The largest state file (config.json and the files under indexes/ and
// identities/) that is read: 256 MiB. A catalogue record takes about 700
// bytes and a head about 400, so this holds some 350,000 catalogued objects,
// far more than a library under the default 1 GiB storage limit can keep;
// yet decoding it stays within a few GiB of memory. A larger file is refused
// before anything is read.
inline constexpr int64_t kStateFileLimit = int64_t{256} << 20;

// The whole content of a state file, without following a link, at most
// kStateFileLimit bytes. Errors are PathErrors, NotRegularErrors or
// "<path> exceeds <limit> bytes".
Result<std::string> readFile(const std::string& path);
// The same for a name beneath dir.
Result<std::string> readFile(const platform::Directory& dir, const std::string& name);

// Succeeds when rest (the text after a JSON value) holds only white space.
// A further complete value fails with "content after JSON document"; other
// text fails with the decoder's syntax error.
Status ensureJSONEOF(std::string_view rest);

// Decodes exactly one JSON value from bytes and binds it with bind. A syntax
// error of the value comes first, then the binding's error, then the check
// of what follows the value.
Status decodeStrictJSON(std::string_view bytes, const std::function<Status(const platform::Json&)>& bind);

// Decodes bytes into a record by its JSON table.
template <class R>
Status decodeStrictJSON(std::string_view bytes, R* record) {
  return decodeStrictJSON(bytes, [record](const platform::Json& v) { return platform::FromJson(v, record); });
}

// Reads a state file into *record. A missing file leaves the record as it
// is and is no error; read and decode failures are returned as they are.
template <class R>
Status readJSONState(const std::string& path, R* record) {
  auto bytes = readFile(path);
  if (!bytes) {
    if (platform::IsNotExist(bytes.error())) return {};
    return Fail(bytes.error());
  }
  return decodeStrictJSON(*bytes, record);
}

// Replaces path with bytes atomically: a temporary ".zul-write-<n>" in the
// same directory, given mode, written, flushed to stable storage and renamed
// over path, then the directory flushed. On failure the target is unchanged
// and no temporary is left.
Status writeAtomic(const std::string& path, std::string_view bytes, mode_t mode);

// The record's JSON text as written to files: two-space indentation, one
// newline at the end.
template <class R>
std::string encodeStateJSON(const R& record) {
  return platform::WriteJson(platform::ToJson(record), platform::JsonStyle::kIndented) + "\n";
}

// Writes a record with writeAtomic, mode 0600.
template <class R>
Status writeAtomicJSON(const std::string& path, const R& record) {
  return writeAtomic(path, encodeStateJSON(record), 0600);
}

// Writes a record atomically as name beneath dir, mode 0600.
template <class R>
Status writeAtomicJSON(const platform::Directory& dir, const std::string& name, const R& record) {
  return dir.WriteAtomic(name, encodeStateJSON(record), 0600);
}

// The error of writeObjectNew when the name holds other bytes:
// "immutable object path already contains different bytes".
const Error& DifferentBytes();

// Creates an immutable file beneath dir (Directory::CreateOrMatch, temporary
// prefix ".zul-object-"), which never replaces an existing file. An
// existing file with identical bytes is success; with other bytes the error
// is DifferentBytes. No temporary is left on any path.
Status writeObjectNew(const platform::Directory& dir, const std::string& name, std::string_view bytes);
// The same for a path, creating its directory.
Status writeObjectNew(const std::string& path, std::string_view bytes);

}  // namespace zul::storage

#endif  // ZUL_STORAGE_STATE_FILES_H_
