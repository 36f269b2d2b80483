// Private key files: a compact JSON object {"format":1,"type":"ed25519",
// "seed":"<64 hex digits>"} readable by its owner only.
#ifndef ZUL_IDENTITY_KEY_FILE_H_
#define ZUL_IDENTITY_KEY_FILE_H_

#include <string>
#include <string_view>

#include "identity/key_id.h"
#include "platform/result.h"

namespace zul::identity {

// Creates the key file for a 64-byte private key (only the seed is stored).
// Missing parent directories are created with mode 0700 and the file with
// mode 0600, whatever the umask. An existing file is never replaced: its
// creation error is returned. Fails with "invalid Ed25519 private key size"
// or "key parent is not a directory"; other errors are the file system's.
Status WriteKey(const std::string& path, std::string_view private_key);

// Loads a key file: the private key and its identifier. Refuses a path that
// is not a regular file itself ("key path is not a regular file"; links are
// not followed), undecodable content ("invalid key file: ..."), another
// format or type ("unsupported key file") and a bad seed ("invalid key
// seed"). Only the first JSON value of the file is read.
Result<KeyPair> ReadKey(const std::string& path);

}  // namespace zul::identity

#endif  // ZUL_IDENTITY_KEY_FILE_H_
