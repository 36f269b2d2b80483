// Context: a deadline and a cancellation signal, passed explicitly to every
// operation that can wait.
#ifndef ZUL_PLATFORM_CONTEXT_H_
#define ZUL_PLATFORM_CONTEXT_H_

#include <chrono>
#include <optional>
#include <stop_token>

#include "platform/result.h"

namespace zul::platform {

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  // A context that never ends.
  Context() = default;
  Context(std::optional<Clock::time_point> deadline, std::stop_token stop)
      : deadline_(deadline), stop_(std::move(stop)) {}

  static Context WithTimeout(std::chrono::milliseconds timeout, std::stop_token stop = {}) {
    return Context(Clock::now() + timeout, std::move(stop));
  }

  // A child that ends at the earlier of this deadline and now + timeout.
  Context WithTimeoutFrom(std::chrono::milliseconds timeout) const {
    auto d = Clock::now() + timeout;
    if (deadline_ && *deadline_ < d) d = *deadline_;
    return Context(d, stop_);
  }

  const std::optional<Clock::time_point>& deadline() const { return deadline_; }
  const std::stop_token& stop_token() const { return stop_; }

  // Empty while the context is live; else the cancellation or deadline error.
  Error err() const;
  bool done() const { return static_cast<bool>(err()); }

 private:
  std::optional<Clock::time_point> deadline_;
  std::stop_token stop_;
};

// The shared errors of an ended context.
const Error& ContextCanceled();          // "context canceled"
const Error& ContextDeadlineExceeded();  // "context deadline exceeded"

}  // namespace zul::platform

#endif  // ZUL_PLATFORM_CONTEXT_H_
