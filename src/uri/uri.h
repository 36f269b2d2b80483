// Addresses: "zul://sha256/H/FILE", "zul://key/KEY/NAME/FILE?v=N" and
// "zul://DOMAIN/NAME/FILE?v=N", each with an optional "#anchor". One grammar
// for everything that names a publication; parsing never repairs an address
// (no case folding, no percent-decoding, no dot segments, no default version).
#ifndef ZUL_URI_URI_H_
#define ZUL_URI_URI_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "uri/error.h"

namespace zul::uri {

// Address kinds, told apart by the authority.
inline constexpr std::string_view kSHA256 = "sha256";
inline constexpr std::string_view kKey = "key";
inline constexpr std::string_view kDomain = "domain";

inline constexpr std::string_view kScheme = "zul://";

// The largest version selector: 2^53 - 1, the largest integer that every
// JSON reader keeps exactly.
inline constexpr int64_t kMaxVersion = 9007199254740991;

struct URI {
  std::string raw;       // the whole address exactly as given
  std::string kind;      // kSHA256, kKey or kDomain
  std::string identity;  // the hash, the 52 Base32 characters of the key, or the domain
  std::string name;      // the publication name; empty for kSHA256
  int64_t version = 0;   // the version selector; 0 when absent
  std::string file;      // the internal file path; empty when absent
  std::string anchor;    // the fragment without "#"; empty when absent
};

// Parses an address. Every refusal is an address Error.
Result<URI> Parse(std::string_view text);

// The text form of an address: its raw text.
inline const std::string& String(const URI& u) { return u.raw; }
// The text form of an address that may be absent: empty when it is.
inline std::string String(const URI* u) { return u != nullptr ? u->raw : std::string(); }

// Checks a domain: lower-case ASCII DNS name of at least two labels whose
// last label holds a letter (so no IP address, port or user information).
Status ValidateDomain(std::string_view domain);

// True for a publication name: 1 to 64 bytes of a-z, 0-9 and "-", not
// starting or ending with "-" and without "--".
bool ValidateName(std::string_view name);

// True for an anchor: 1 to 64 bytes of a-z, 0-9, "-" and "_", starting with a
// letter or digit.
bool ValidAnchor(std::string_view anchor);

}  // namespace zul::uri

#endif  // ZUL_URI_URI_H_
