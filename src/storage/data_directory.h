// Opening the data directory safely: its layout is created owner-only, and a
// directory another user could change (owned by someone else, or writable
// by group or others) is refused, since whoever can change it can plant
// links, objects or a config.json.
#ifndef ZUL_STORAGE_DATA_DIRECTORY_H_
#define ZUL_STORAGE_DATA_DIRECTORY_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/fs.h"
#include "platform/result.h"

namespace zul::storage {

// The directories of the layout, created by openDataDirectory.
inline constexpr std::string_view kLayoutDirs[] = {"objects/sha256", "indexes", "identities", "keys"};

// Whether a directory of the data directory may be used by the user uid:
// it must be owned by uid (or by root) and not writable by group or others.
// is_root says whether shown is the data directory itself (the message
// names it so). The message says which and how to fix it.
Status checkDirectory(const struct stat& st, uid_t uid, const std::string& shown, bool is_root);

// Creates root (and its missing parents) owner-only, opens it, checks it and
// every directory of its layout with checkDirectory (creating those that are
// missing), and returns the handle under which the library resolves every
// name.
Result<platform::Directory> openDataDirectory(const std::string& root);

// Creates (where missing) and checks the directories along name beneath the
// data directory.
Status makeDataDirs(const platform::Directory& root, const std::string& name);

// Whether a file name is one of the library's temporary names
// (".zul-write-<n>", ".zul-object-<n>").
bool isTemporaryName(std::string_view name);

// Removes the regular files with temporary names directly in root/dir,
// adding their paths to *removed. Only for a caller holding the library's
// lock: every writer holds it, so any temporary then is left by a writer
// that died.
Status removeStaleTemporaries(const platform::Directory& root, const std::string& dir,
                              std::vector<std::string>* removed);

// Moves name aside to name.corrupt-<time stamp>, beside itself; a file
// already gone is no failure.
Status setAside(const platform::Directory& root, const std::string& name);

}  // namespace zul::storage

#endif  // ZUL_STORAGE_DATA_DIRECTORY_H_
