// Signed documents: a signing domain (a label ending in NUL) followed by
// the canonical form of a JSON document, signed with pure Ed25519.
#ifndef ZUL_IDENTITY_SIGNED_DOCUMENT_H_
#define ZUL_IDENTITY_SIGNED_DOCUMENT_H_

#include <string>
#include <string_view>

#include "platform/result.h"

namespace zul::identity {

// The signing domains in use, each ending in one NUL byte.
inline constexpr std::string_view kManifestDomain{"ZUL/1:cartridge-manifest\0", 25};
inline constexpr std::string_view kHostingIndexDomain{"ZUL/1:hosting-index\0", 20};

// The signed message: the domain's bytes followed by Canonical(json).
// INVALID_SIGNING_DOMAIN when the domain is shorter than 2 bytes or does not
// end in NUL; canonicalization errors pass through.
Result<std::string> SignedDocument(std::string_view domain, std::string_view json);

// A 64-byte Ed25519 signature (RFC 8032, deterministic) over the signed
// message. private_key is the 64-byte seed-and-public-key form; only its seed
// is used. INVALID_PRIVATE_KEY for another length.
Result<std::string> SignDocument(std::string_view private_key, std::string_view domain,
                                 std::string_view json);

// Checks a signature over a document, returning the first failure of:
// the key identifier (INVALID_PUBLIC_KEY), the signature's length, R point
// and S range (INVALID_SIGNATURE_ENCODING), the signed message, and the
// equation [S]B = R + [k]A compared as points (SIGNATURE_MISMATCH).
Status VerifyDocument(std::string_view key_id, std::string_view domain, std::string_view json,
                      std::string_view signature);

}  // namespace zul::identity

#endif  // ZUL_IDENTITY_SIGNED_DOCUMENT_H_
