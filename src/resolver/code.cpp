#include "platform/context.h"
#include "platform/fs.h"
#include "resolver/error.h"
#include "transport/error.h"

namespace zul::resolver {
namespace {

struct KindCode {
  const zul::Error& (*kind)();
  Code code;
};

// The transport's kinds, policy refusals first: a refusal raised while
// connecting reaches us inside a network error and must still read as
// policy.
const KindCode kTransportKinds[] = {
    {transport::OfflineMiss, Code::kOfflineMiss},
    {transport::NetworkPolicy, Code::kNetworkPolicy},
    {transport::RedirectNotSupported, Code::kNetworkPolicy},
    {transport::ContentEncodingNotSupported, Code::kNetworkPolicy},
    {transport::ResponseTooLarge, Code::kNetworkPolicy},
    {transport::Timeout, Code::kTimeout},
    {transport::Canceled, Code::kCanceled},
    {platform::ContextCanceled, Code::kCanceled},
    {transport::TLSError, Code::kTLSError},
    {transport::NetworkError, Code::kNetworkError},
    {transport::HTTPStatus, Code::kNetworkError},
};

}  // namespace

Code CodeOf(const zul::Error& err) {
  if (const auto code = errors::CodeOf(err)) return *code;
  const int status = transport::StatusCode(err);
  if (status == 404 || status == 410) return Code::kNotFound;
  for (const KindCode& k : kTransportKinds) {
    if (errors::Is(err, k.kind())) return k.code;
  }
  // A file of the library that could not be written or read (a full disk
  // while storing a download) is a local failure, never a network one; its
  // message names the path.
  if (errors::As<platform::PathError>(err) != nullptr) return Code::kIOError;
  return Code::kNetworkError;
}

zul::Error wrap(const zul::Error& err) { return errors::Make<Error>(CodeOf(err), err.message()); }

}  // namespace zul::resolver
