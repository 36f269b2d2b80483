/*
 * Converts between Time values and RFC 3339 text. FormatRFC3339 splits a time into its civil day
 * and the time within that day, then prints whole seconds and a nanosecond fraction with trailing
 * zeros trimmed. ParseRFC3339 checks the fixed date-time layout by position, reads an optional
 * fraction and the zone, checks field ranges, and builds seconds since 1970 less the offset. It
 * keeps results within years 0000 to 9999 in UTC, which the four-digit writer can print back.
 */
#include "platform/time.h"

#include <cstdint>

#include <fmt/format.h>

#include "platform/quote.h"

namespace zul::platform {
namespace {

using std::chrono::days;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// 0000-01-01T00:00:00Z and 9999-12-31T23:59:59Z in seconds since 1970.
constexpr int64_t kFirstSecond = -62167219200;
constexpr int64_t kLastSecond = 253402300799;

// False when fewer than n bytes remain or any is not a digit; callers read at most four digits, so
// v cannot overflow.
bool ReadDigits(std::string_view s, size_t pos, size_t n, int* out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = 0; i < n; i++) {
    const char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *out = v;
  return true;
}

}  // namespace

Time Now() { return std::chrono::time_point_cast<Time::duration>(std::chrono::system_clock::now()); }

std::string FormatRFC3339(Time t) {
  // floor rather than truncation keeps in_day non-negative before 1970: half a second before the
  // epoch lands on day -1 with 86399.5 s into it.
  const auto day = std::chrono::floor<days>(t);
  const std::chrono::year_month_day ymd{day};
  const auto in_day = t - day;
  const auto secs = std::chrono::floor<seconds>(in_day);
  const int64_t frac = (in_day - secs).count();
  const std::chrono::hh_mm_ss hms{secs};
  std::string out = fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", static_cast<int>(ymd.year()),
                                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                                hms.hours().count(), hms.minutes().count(), hms.seconds().count());
  if (frac > 0) {
    // A frac of 120000000 prints as "120000000", trims to "12" and appends ".12".
    std::string digits = fmt::format("{:09d}", frac);
    while (digits.back() == '0') digits.pop_back();
    out += "." + digits;
  }
  return out + "Z";
}

Result<Time> ParseRFC3339(std::string_view s) {
  const auto bad = [&]() {
    return Fail(fmt::format("parsing time {} as RFC 3339: invalid syntax", quote(s)));
  };
  int year, month, day, hour, minute, second;
  // At least 20 bytes, the 19 of the date and time plus one zone byte, so the fixed indexes up to
  // s[16] are in range.
  if (!ReadDigits(s, 0, 4, &year) || s.size() < 20 || s[4] != '-' || !ReadDigits(s, 5, 2, &month) ||
      s[7] != '-' || !ReadDigits(s, 8, 2, &day) || (s[10] != 'T' && s[10] != 't') ||
      !ReadDigits(s, 11, 2, &hour) || s[13] != ':' || !ReadDigits(s, 14, 2, &minute) || s[16] != ':' ||
      !ReadDigits(s, 17, 2, &second)) {
    return bad();
  }
  size_t pos = 19;
  int64_t frac = 0;
  if (pos < s.size() && s[pos] == '.') {
    pos++;
    size_t n = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // Digits past the ninth are consumed but dropped; ".5" gives n = 1 and frac 5, scaled below
      // to 500000000 ns.
      if (n < 9) frac = frac * 10 + (s[pos] - '0');
      n++;
      pos++;
    }
    if (n == 0) return bad();
    for (size_t i = n; i < 9; i++) frac *= 10;
  }
  int offset_minutes = 0;
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    pos++;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int oh, om;
    // "+hh:mm" takes six bytes; the size test guarantees s[pos + 3] exists before it is read.
    if (!ReadDigits(s, pos + 1, 2, &oh) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
        !ReadDigits(s, pos + 4, 2, &om) || oh > 23 || om > 59) {
      return bad();
    }
    // "-05:30" gives -330 minutes.
    offset_minutes = (oh * 60 + om) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return bad();
  }
  if (pos != s.size()) return bad();
  const std::chrono::year_month_day ymd{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                        std::chrono::day(static_cast<unsigned>(day))};
  // ymd.ok() refuses days such as February 30, and a leap second of 60 is refused too.
  if (!ymd.ok() || hour > 23 || minute > 59 || second > 59) {
    return Fail(fmt::format("parsing time {}: day, month or time out of range", quote(s)));
  }
  // Subtracting the offset turns local time into UTC: 12:00+02:00 becomes 10:00Z.
  const int64_t secs = std::chrono::duration_cast<seconds>(std::chrono::sys_days(ymd).time_since_epoch()).count() +
                       int64_t{hour} * 3600 + int64_t{minute} * 60 + second - int64_t{offset_minutes} * 60;
  // The offset can push an in-range local time out: 0000-01-01T00:30:00+01:00 is before
  // kFirstSecond and is refused.
  if (secs < kFirstSecond || secs > kLastSecond) {
    return Fail(fmt::format("parsing time {}: the offset moves it outside the years 0000 to 9999", quote(s)));
  }
  return Time(seconds(secs)) + nanoseconds(frac);
}

}  // namespace zul::platform
