// Times are UTC system_clock values, written as RFC 3339 text.
#ifndef ZUL_PLATFORM_TIME_H_
#define ZUL_PLATFORM_TIME_H_

#include <chrono>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace zul::platform {

using Time = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

// "2006-01-02T15:04:05.123456789Z": UTC, with up to nine fractional digits
// and no trailing zeros (no fraction at all for a whole second).
std::string FormatRFC3339(Time t);

// Reads RFC 3339 text with an optional fraction and a "Z" or +hh:mm/-hh:mm
// offset; the result is the same instant.
Result<Time> ParseRFC3339(std::string_view text);

// The current time, at the clock's resolution.
Time Now();

}  // namespace zul::platform

#endif  // ZUL_PLATFORM_TIME_H_
