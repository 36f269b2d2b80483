/*
 * Turns a failed fetch into a transport error: the caller's context is checked before the fetch's
 * own, so a caller's cancel or deadline is reported as such, and only then does how decide.
 */
#include "transport/classify.h"

#include "transport/error.h"

namespace zul::transport {

platform::Error classify(const platform::Context& caller, const platform::Context& fetch,
                         platform::Error cause, Failed how) {
  if (const platform::Error ended = caller.err()) {
    const bool deadline = errors::Is(ended, platform::ContextDeadlineExceeded());
    return Failure(deadline ? Timeout() : Canceled(), kOpGet, ended);
  }
  if (const platform::Error ended = fetch.err()) return Failure(Timeout(), kOpGet, ended);
  switch (how) {
    case Failed::kTimeout:
      return Failure(Timeout(), kOpGet, std::move(cause));
    case Failed::kTLS:
      return Failure(TLSError(), kOpGet, std::move(cause));
    // kOther leaves the switch for NETWORK_ERROR.
    case Failed::kOther:
      break;
  }
  return Failure(NetworkError(), kOpGet, std::move(cause));
}

}  // namespace zul::transport
