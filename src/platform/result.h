// Result<T>: a value or an Error. Status is Result<void>.
#ifndef ZUL_PLATFORM_RESULT_H_
#define ZUL_PLATFORM_RESULT_H_

#include <tl/expected.hpp>

#include "platform/error.h"

namespace zul::platform {

template <class T>
using Result = tl::expected<T, Error>;
using Status = Result<void>;

// The failure form of any Result: return Fail(err);
inline tl::unexpected<Error> Fail(Error err) { return tl::unexpected<Error>(std::move(err)); }
// A failure with a plain message.
inline tl::unexpected<Error> Fail(std::string msg) { return Fail(errors::New(std::move(msg))); }
inline tl::unexpected<Error> Fail(const char* msg) { return Fail(errors::New(msg)); }

}  // namespace zul::platform

// The vocabulary types are used by every package.
namespace zul {
using platform::Error;
using platform::Fail;
using platform::Result;
using platform::Status;
namespace errors = platform::errors;
}  // namespace zul

// Propagates a failed Status or Result from expr.
#define ZUL_RETURN_IF_ERROR(expr)                                   \
  do {                                                              \
    auto zul_status_ = (expr);                                      \
    if (!zul_status_) return ::zul::Fail(zul_status_.error());      \
  } while (0)

#define ZUL_CONCAT_INNER_(a, b) a##b
#define ZUL_CONCAT_(a, b) ZUL_CONCAT_INNER_(a, b)

// Declares or assigns lhs from a Result, returning its error on failure:
//   ZUL_ASSIGN_OR_RETURN(auto bytes, ReadFile(path));
#define ZUL_ASSIGN_OR_RETURN(lhs, expr) \
  ZUL_ASSIGN_OR_RETURN_IMPL_(ZUL_CONCAT_(zul_result_, __LINE__), lhs, expr)
#define ZUL_ASSIGN_OR_RETURN_IMPL_(tmp, lhs, expr) \
  auto tmp = (expr);                               \
  if (!tmp) return ::zul::Fail(tmp.error());       \
  lhs = std::move(*tmp)

#endif  // ZUL_PLATFORM_RESULT_H_
