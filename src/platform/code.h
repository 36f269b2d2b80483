// Code: every stable code a failure of this system reports, and its text.
//
// The set is closed: a switch over Code without a default (the exit status,
// for one) is kept complete by -Wswitch.
#ifndef ZUL_PLATFORM_CODE_H_
#define ZUL_PLATFORM_CODE_H_

#include <string_view>

namespace zul::platform {

enum class Code {
  // The container, cover and payload.
  kNotPNG,
  kInvalidPNG,
  kInvalidChunk,
  kLimitExceeded,
  kInvalidZIP,
  kInvalidPath,
  kNotZul,  // an ordinary PNG without a payload
  // The manifest.
  kInvalidManifest,
  kInvalidInventory,
  kIntegrityMismatch,
  kUnsupportedFormat,
  kUnsupportedProtocol,
  kUnsupportedProfile,
  kUnsupportedFeature,
  // Keys and signatures.
  kKeyGenerationFailed,
  kInvalidPublicKey,
  kInvalidSigningDomain,
  kInvalidPrivateKey,
  kInvalidSignatureEncoding,
  kSignatureMismatch,
  // Addresses and indexes.
  kInvalidURI,
  kInvalidIndex,
  // The library.
  kNotFound,
  kStorageLimit,
  kUnsignedRemote,
  kTofuRequired,
  kIndexRollback,
  kIndexConflict,
  kDomainKeyChanged,
  // Resolution.
  kObjectHashMismatch,
  kIdentityMismatch,
  kVersionUnavailable,
  kVersionConflict,
  kBranchConflict,
  kUnverifiedChain,
  kFileNotFound,
  kNoKnownSource,
  kOfflineMiss,
  // The network.
  kNetworkPolicy,
  kTimeout,
  kCanceled,
  kTLSError,
  kNetworkError,
  // A local file that could not be read or written.
  kIOError,
  // The local server's answers: its envelope, requests and operations.
  kStateError,
  kConfigError,
  kKeyError,
  kTemplateError,
  kExportError,
  kInvalidJSON,
  kInvalidRequest,
  kMethodNotAllowed,
  kMultipartRequired,
  kInvalidUpload,
  kUploadTooLarge,
  kNoFiles,
  kSessionRequired,
  kCSRFRejected,
  kHostRejected,
  kOriginRejected,
  kFetchMetadataRejected,
  kTicketRejected,
  kInvalidTicketRequest,
  kNotInPreview,
  kPreviewBusy,
};

// The code's text, for example "OBJECT_HASH_MISMATCH".
std::string_view CodeName(Code code);

}  // namespace zul::platform

namespace zul {
using platform::Code;
using platform::CodeName;
}  // namespace zul

#endif  // ZUL_PLATFORM_CODE_H_
