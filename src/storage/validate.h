// Checks of object hashes, HTTPS locations and dial addresses.
#ifndef ZUL_STORAGE_VALIDATE_H_
#define ZUL_STORAGE_VALIDATE_H_

#include <string_view>

#include "platform/result.h"

namespace zul::storage {

// Exactly 64 characters, all hexadecimal digits, none an upper-case letter.
bool validObjectHash(std::string_view text);

// A URL whose scheme, lower-cased, is "https", with a host, without user
// information and without a fragment; paths and queries are allowed. It is
// read by platform::ParseURL, the grammar by which the client dials. Fails
// with "invalid HTTPS location %q".
Status validateHTTPSURL(std::string_view text);

// True when text splits into a host and a port by the usual host:port rules
// (a host that contains colons is written in square brackets): the split
// the client makes of a local origin's dial address.
bool splitsHostPort(std::string_view text);

}  // namespace zul::storage

#endif  // ZUL_STORAGE_VALIDATE_H_
