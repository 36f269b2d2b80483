// Lexical file-path helpers for the platform's "/"-separated paths.
#ifndef ZUL_PLATFORM_FILEPATH_H_
#define ZUL_PLATFORM_FILEPATH_H_

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace zul::platform {

// The shortest lexically equal path: repeated separators joined, "."
// elements dropped, ".." elements removed with the element before them
// (and at the root), no trailing separator; an empty result is ".".
std::string CleanPath(std::string_view path);

// The elements joined with "/", empty ones ignored, then cleaned; empty when
// every element is empty.
std::string JoinPath(std::initializer_list<std::string_view> elements);

bool IsAbsPath(std::string_view path);

// The path made absolute against the working directory, then cleaned. A
// failure to read the working directory is a PathError ("getwd").
Result<std::string> AbsPath(std::string_view path);

}  // namespace zul::platform

#endif  // ZUL_PLATFORM_FILEPATH_H_
