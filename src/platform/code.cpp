/*
 * Maps each Code value handled by the switch to its fixed upper-case text: the enumerator's name
 * without its k and with words joined by underscores, so kTofuRequired becomes "TOFU_REQUIRED".
 * roff.cpp prints these names in the exit-status section.
 */
#include "platform/code.h"

namespace zul::platform {

std::string_view CodeName(Code code) {
  switch (code) {
    case Code::kNotPNG:
      return "NOT_PNG";
    case Code::kInvalidPNG:
      return "INVALID_PNG";
    case Code::kInvalidChunk:
      return "INVALID_CHUNK";
    case Code::kLimitExceeded:
      return "LIMIT_EXCEEDED";
    case Code::kInvalidZIP:
      return "INVALID_ZIP";
    case Code::kInvalidPath:
      return "INVALID_PATH";
    case Code::kNotZul:
      return "NOT_ZUL";
    case Code::kInvalidManifest:
      return "INVALID_MANIFEST";
    case Code::kInvalidInventory:
      return "INVALID_INVENTORY";
    case Code::kIntegrityMismatch:
      return "INTEGRITY_MISMATCH";
    case Code::kUnsupportedFormat:
      return "UNSUPPORTED_FORMAT";
    case Code::kUnsupportedProtocol:
      return "UNSUPPORTED_PROTOCOL";
    case Code::kUnsupportedProfile:
      return "UNSUPPORTED_PROFILE";
    case Code::kUnsupportedFeature:
      return "UNSUPPORTED_FEATURE";
    case Code::kKeyGenerationFailed:
      return "KEY_GENERATION_FAILED";
    case Code::kInvalidPublicKey:
      return "INVALID_PUBLIC_KEY";
    case Code::kInvalidSigningDomain:
      return "INVALID_SIGNING_DOMAIN";
    case Code::kInvalidPrivateKey:
      return "INVALID_PRIVATE_KEY";
    case Code::kInvalidSignatureEncoding:
      return "INVALID_SIGNATURE_ENCODING";
    case Code::kSignatureMismatch:
      return "SIGNATURE_MISMATCH";
    case Code::kInvalidURI:
      return "INVALID_URI";
    case Code::kInvalidIndex:
      return "INVALID_INDEX";
    case Code::kNotFound:
      return "NOT_FOUND";
    case Code::kStorageLimit:
      return "STORAGE_LIMIT";
    case Code::kUnsignedRemote:
      return "UNSIGNED_REMOTE";
    case Code::kTofuRequired:
      return "TOFU_REQUIRED";
    case Code::kIndexRollback:
      return "INDEX_ROLLBACK";
    case Code::kIndexConflict:
      return "INDEX_CONFLICT";
    case Code::kDomainKeyChanged:
      return "DOMAIN_KEY_CHANGED";
    case Code::kObjectHashMismatch:
      return "OBJECT_HASH_MISMATCH";
    case Code::kIdentityMismatch:
      return "IDENTITY_MISMATCH";
    case Code::kVersionUnavailable:
      return "VERSION_UNAVAILABLE";
    case Code::kVersionConflict:
      return "VERSION_CONFLICT";
    case Code::kBranchConflict:
      return "BRANCH_CONFLICT";
    case Code::kUnverifiedChain:
      return "UNVERIFIED_CHAIN";
    case Code::kFileNotFound:
      return "FILE_NOT_FOUND";
    case Code::kNoKnownSource:
      return "NO_KNOWN_SOURCE";
    case Code::kOfflineMiss:
      return "OFFLINE_MISS";
    case Code::kNetworkPolicy:
      return "NETWORK_POLICY";
    case Code::kTimeout:
      return "TIMEOUT";
    case Code::kCanceled:
      return "CANCELED";
    case Code::kTLSError:
      return "TLS_ERROR";
    case Code::kNetworkError:
      return "NETWORK_ERROR";
    case Code::kIOError:
      return "IO_ERROR";
  }
  return "IO_ERROR";  // unreachable: the switch names every code
}

}  // namespace zul::platform
