/*
 * Decides which of two shared, identity-compared errors an ended Context reports.
 */
#include "platform/context.h"

namespace zul::platform {

const Error& ContextCanceled() {
  static const Error e = errors::New("context canceled");
  return e;
}

const Error& ContextDeadlineExceeded() {
  static const Error e = errors::New("context deadline exceeded");
  return e;
}

Error Context::err() const {
  // Cancellation is checked first, so a cancelled context past its deadline reports canceled.
  if (stop_.stop_requested()) return ContextCanceled();
  if (deadline_ && Clock::now() >= *deadline_) return ContextDeadlineExceeded();
  return Error();
}

}  // namespace zul::platform
