#include <string_view>

#include "platform/context.h"
#include "platform/fs.h"
#include "publishing/index.h"
#include "resolver/error.h"
#include "storage/errors.h"
#include "transport/error.h"
#include "uri/uri.h"
#include "evaluation/validation_error.h"

namespace zul::resolver {
namespace {

struct KindCode {
  const zul::Error& (*kind)();
  std::string_view code;
};

// The library's kinds; an unsigned cartridge from the network is an
// identity problem and a damaged stored object a hash problem.
const KindCode kLibraryKinds[] = {
    {storage::TofuRequired, "TOFU_REQUIRED"},
    {storage::IndexRollback, "INDEX_ROLLBACK"},
    {storage::IndexConflict, "INDEX_CONFLICT"},
    {storage::DomainKeyChanged, "DOMAIN_KEY_CHANGED"},
    {storage::NotFound, "NOT_FOUND"},
    {storage::StorageLimit, "STORAGE_LIMIT"},
    {storage::UnsignedRemote, "IDENTITY_MISMATCH"},
    {storage::ObjectIntegrity, "OBJECT_HASH_MISMATCH"},
};

// The transport's kinds, policy refusals first: a refusal raised while
// connecting reaches us inside a network error and must still read as
// policy.
const KindCode kTransportKinds[] = {
    {transport::OfflineMiss, "OFFLINE_MISS"},
    {transport::NetworkPolicy, "NETWORK_POLICY"},
    {transport::RedirectNotSupported, "NETWORK_POLICY"},
    {transport::ContentEncodingNotSupported, "NETWORK_POLICY"},
    {transport::ResponseTooLarge, "NETWORK_POLICY"},
    {transport::Timeout, "TIMEOUT"},
    {transport::Canceled, "CANCELED"},
    {platform::ContextCanceled, "CANCELED"},
    {transport::TLSError, "TLS_ERROR"},
    {transport::NetworkError, "NETWORK_ERROR"},
    {transport::HTTPStatus, "NETWORK_ERROR"},
};

// The import reports its expectation failures as plain errors that begin
// with these codes.
const std::string_view kMessageCodes[] = {"OBJECT_HASH_MISMATCH", "IDENTITY_MISMATCH", "VERSION_UNAVAILABLE",
                                          "VERSION_CONFLICT",     "BRANCH_CONFLICT",   "UNVERIFIED_CHAIN"};

}  // namespace

std::string Code(const zul::Error& err) {
  if (!err) return "";
  if (const auto* e = errors::As<Error>(err)) return e->code();
  if (errors::Is(err, uri::InvalidURI())) return "INVALID_URI";
  if (errors::Is(err, publishing::InvalidIndex())) return "INVALID_INDEX";
  for (const KindCode& k : kLibraryKinds) {
    if (errors::Is(err, k.kind())) return std::string(k.code);
  }
  const int status = transport::StatusCode(err);
  if (status == 404 || status == 410) return "NOT_FOUND";
  for (const KindCode& k : kTransportKinds) {
    if (errors::Is(err, k.kind())) return std::string(k.code);
  }
  if (const auto* invalid = errors::As<evaluation::ValidationError>(err)) return invalid->code();
  const std::string message = err.message();
  for (std::string_view code : kMessageCodes) {
    if (message.find(code) != std::string::npos) return std::string(code);
  }
  // A file of the library that could not be written or read (a full disk
  // while storing a download) is a local failure, never a network one; its
  // message names the path.
  if (errors::As<platform::PathError>(err) != nullptr) return "IO_ERROR";
  return "NETWORK_ERROR";
}

zul::Error wrap(const zul::Error& err) { return errors::Make<Error>(Code(err), err.message()); }

}  // namespace zul::resolver
