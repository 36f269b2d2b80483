// Times are UTC system_clock values, written as RFC 3339 text.
#ifndef ZUL_PLATFORM_TIME_H_
#define ZUL_PLATFORM_TIME_H_

#include <chrono>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace zul::platform {

// Nanoseconds in 128 bits: 64 bits reach only the years 1677 to 2262, and a
// record may carry any time from 0000 to 9999.
__extension__ typedef __int128 TimeRep;
using Time = std::chrono::time_point<std::chrono::system_clock, std::chrono::duration<TimeRep, std::nano>>;

// "2006-01-02T15:04:05.123456789Z": UTC, with up to nine fractional digits
// and no trailing zeros (no fraction at all for a whole second).
std::string FormatRFC3339(Time t);

// Reads RFC 3339 text with an optional fraction and a "Z" or +hh:mm/-hh:mm
// offset; the result is the same instant. Any four-digit year is read, but
// the instant must lie in the years 0000 to 9999 in UTC, the range the
// writer's four digits can write back.
Result<Time> ParseRFC3339(std::string_view text);

// The current time, at the clock's resolution.
Time Now();

}  // namespace zul::platform

#endif  // ZUL_PLATFORM_TIME_H_
