/*
 * Maps a resolver error code to an exit status: 4 when what was asked for is not available, 3 when
 * content was rejected, and 1 for any other code. The two arrays hold the same codes as the first
 * two switch groups, so a code moved between groups must be moved in both places. networkExitCode
 * looks for a resolver::Error in an error's chain and falls back to status 1 when there is none.
 */
#include "cli/exit_code.h"

#include "resolver/error.h"

namespace zul::cli {

namespace {

constexpr Code kNotAvailable[] = {Code::kNotFound, Code::kOfflineMiss, Code::kFileNotFound, Code::kNoKnownSource,
                                  Code::kVersionUnavailable};
constexpr Code kRejected[] = {
    Code::kInvalidURI,       Code::kInvalidIndex,     Code::kIndexConflict,     Code::kIndexRollback,
    Code::kBranchConflict,   Code::kUnsignedRemote,   Code::kInvalidManifest,   Code::kUnverifiedChain,
    Code::kVersionConflict,  Code::kIdentityMismatch, Code::kDomainKeyChanged,  Code::kObjectHashMismatch};

}  // namespace

std::span<const Code> unavailableCodes() { return kNotAvailable; }
std::span<const Code> rejectedCodes() { return kRejected; }

// There is no default label, so a code left out of every case reaches the return after the switch
// and gets status 1.
int resolverExitStatus(Code code) {
  switch (code) {
    case Code::kNotFound:
    case Code::kOfflineMiss:
    case Code::kFileNotFound:
    case Code::kNoKnownSource:
    case Code::kVersionUnavailable:
      return 4;
    case Code::kInvalidURI:
    case Code::kInvalidIndex:
    case Code::kIndexConflict:
    case Code::kIndexRollback:
    case Code::kBranchConflict:
    case Code::kUnsignedRemote:
    case Code::kInvalidManifest:
    case Code::kUnverifiedChain:
    case Code::kVersionConflict:
    case Code::kIdentityMismatch:
    case Code::kDomainKeyChanged:
    case Code::kObjectHashMismatch:
      return 3;
    case Code::kNotPNG:
    case Code::kInvalidPNG:
    case Code::kInvalidChunk:
    case Code::kLimitExceeded:
    case Code::kInvalidZIP:
    case Code::kInvalidPath:
    case Code::kNotZul:
    case Code::kInvalidInventory:
    case Code::kIntegrityMismatch:
    case Code::kUnsupportedFormat:
    case Code::kUnsupportedProtocol:
    case Code::kUnsupportedProfile:
    case Code::kUnsupportedFeature:
    case Code::kKeyGenerationFailed:
    case Code::kInvalidPublicKey:
    case Code::kInvalidSigningDomain:
    case Code::kInvalidPrivateKey:
    case Code::kInvalidSignatureEncoding:
    case Code::kSignatureMismatch:
    case Code::kStorageLimit:
    case Code::kTofuRequired:
    case Code::kNetworkPolicy:
    case Code::kTimeout:
    case Code::kCanceled:
    case Code::kTLSError:
    case Code::kNetworkError:
    case Code::kIOError:
    case Code::kStateError:
    case Code::kConfigError:
    case Code::kKeyError:
    case Code::kTemplateError:
    case Code::kExportError:
    case Code::kInvalidJSON:
    case Code::kInvalidRequest:
    case Code::kMethodNotAllowed:
    case Code::kMultipartRequired:
    case Code::kInvalidUpload:
    case Code::kUploadTooLarge:
    case Code::kNoFiles:
    case Code::kSessionRequired:
    case Code::kCSRFRejected:
    case Code::kHostRejected:
    case Code::kOriginRejected:
    case Code::kFetchMetadataRejected:
    case Code::kTicketRejected:
    case Code::kInvalidTicketRequest:
    case Code::kNotInPreview:
    case Code::kPreviewBusy:
      return 1;
  }
  return 1;  // unreachable: the switch names every code
}

// For example, a chain that wraps a resolver::Error with kOfflineMiss gives {4, true}, and an
// error with no resolver::Error in its chain gives {1, false}. The second value lets a caller tell
// a resolver's status 1 from the fallback.
std::pair<int, bool> networkExitCode(const Error& err) {
  const auto* resolved = errors::As<resolver::Error>(err);
  if (!resolved) return {1, false};
  return {resolverExitStatus(resolved->code()), true};
}

}  // namespace zul::cli
