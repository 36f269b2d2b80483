/*
 * Tests RFC 3339 formatting and parsing of Time. Formatting writes UTC with Z and trims trailing
 * zeros from the fraction. Parsing accepts Z or a numeric offset and converts it to UTC, and it
 * refuses incomplete input, impossible dates and times, and trailing text. Every year from 0000 to
 * 9999 must round-trip, including those past the 64-bit nanosecond range.
 */
#include "platform/time.h"

#include <gtest/gtest.h>

namespace zul::platform {
namespace {

TEST(TimeTest, FormatTrimsTheFraction) {
  const Time base = std::chrono::sys_days(std::chrono::year(2026) / 12 / 14) + std::chrono::hours(5) +
                    std::chrono::minutes(4) + std::chrono::seconds(3);
  EXPECT_EQ(FormatRFC3339(base), "2026-12-14T05:04:03Z");
  // 120 ms is the fraction .120000000, trimmed to .12. One nanosecond keeps all nine digits.
  EXPECT_EQ(FormatRFC3339(base + std::chrono::milliseconds(120)), "2026-12-14T05:04:03.12Z");
  EXPECT_EQ(FormatRFC3339(base + std::chrono::nanoseconds(1)), "2026-12-14T05:04:03.000000001Z");
}

TEST(TimeTest, ParseRoundTripsAndAppliesOffsets) {
  auto t = ParseRFC3339("2026-12-14T05:04:03.123456789Z");
  ASSERT_TRUE(t);
  EXPECT_EQ(FormatRFC3339(*t), "2026-12-14T05:04:03.123456789Z");
  auto offset = ParseRFC3339("2026-12-14T07:34:03+02:30");
  ASSERT_TRUE(offset);
  // The offset is subtracted: 07:34:03 minus 2:30 gives 05:04:03Z.
  EXPECT_EQ(FormatRFC3339(*offset), "2026-12-14T05:04:03Z");
  // Refused in turn: empty text, a date alone, no zone, February 30, hour 25, a dot with no
  // digits, and text after the zone.
  for (const char* bad : {"", "2026-12-14", "2026-12-14T05:04:03", "2026-02-30T00:00:00Z",
                          "2026-12-14T25:00:00Z", "2026-12-14T05:04:03.Z", "2026-12-14T05:04:03Zjunk"}) {
    EXPECT_FALSE(ParseRFC3339(bad)) << bad;
  }
}

TEST(TimeTest, EveryFourDigitYearRoundTrips) {
  // Beyond the 64-bit nanosecond range (1677 to 2262) on both sides, and
  // its very edges.
  for (const char* text : {"0000-01-01T00:00:00Z", "0001-01-01T00:00:00.5Z", "1677-09-21T00:12:43.145224191Z",
                           "1677-09-21T00:12:43.145224192Z", "2262-04-11T23:47:16.854775807Z",
                           "2262-04-11T23:47:16.854775808Z", "9999-12-31T23:59:59.999999999Z"}) {
    auto t = ParseRFC3339(text);
    ASSERT_TRUE(t) << text << ": " << t.error().message();
    EXPECT_EQ(FormatRFC3339(*t), text);
  }
  // Order holds past the 2262 edge, so Times compare correctly outside the nanosecond range.
  EXPECT_LT(*ParseRFC3339("2262-04-11T23:47:16.854775808Z"), *ParseRFC3339("9999-12-31T23:59:59Z"));
  // "-00:00" is taken as an offset of zero.
  EXPECT_EQ(FormatRFC3339(*ParseRFC3339("9999-12-31T23:59:59-00:00")), "9999-12-31T23:59:59Z");
  // An offset may not carry the instant to a year four digits cannot write.
  for (const char* text : {"0000-01-01T00:00:00+00:01", "9999-12-31T23:59:59-00:01"}) {
    auto t = ParseRFC3339(text);
    ASSERT_FALSE(t) << text;
    // For example, one minute before 0000-01-01T00:00:00 falls in the year before 0000, so that
    // input is refused.
    EXPECT_EQ(t.error().message(), std::string("parsing time \"") + text +
                                       "\": the offset moves it outside the years 0000 to 9999");
  }
}

}  // namespace
}  // namespace zul::platform
