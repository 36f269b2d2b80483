#include "platform/time.h"

#include <gtest/gtest.h>

namespace zul::platform {
namespace {

TEST(TimeTest, FormatTrimsTheFraction) {
  const Time base = std::chrono::sys_days(std::chrono::year(2026) / 12 / 14) + std::chrono::hours(5) +
                    std::chrono::minutes(4) + std::chrono::seconds(3);
  EXPECT_EQ(FormatRFC3339(base), "2026-12-14T05:04:03Z");
  EXPECT_EQ(FormatRFC3339(base + std::chrono::milliseconds(120)), "2026-12-14T05:04:03.12Z");
  EXPECT_EQ(FormatRFC3339(base + std::chrono::nanoseconds(1)), "2026-12-14T05:04:03.000000001Z");
}

TEST(TimeTest, ParseRoundTripsAndAppliesOffsets) {
  auto t = ParseRFC3339("2026-12-14T05:04:03.123456789Z");
  ASSERT_TRUE(t);
  EXPECT_EQ(FormatRFC3339(*t), "2026-12-14T05:04:03.123456789Z");
  auto offset = ParseRFC3339("2026-12-14T07:34:03+02:30");
  ASSERT_TRUE(offset);
  EXPECT_EQ(FormatRFC3339(*offset), "2026-12-14T05:04:03Z");
  for (const char* bad : {"", "2026-12-14", "2026-12-14T05:04:03", "2026-02-30T00:00:00Z",
                          "2026-12-14T25:00:00Z", "2026-12-14T05:04:03.Z", "2026-12-14T05:04:03Zjunk"}) {
    EXPECT_FALSE(ParseRFC3339(bad)) << bad;
  }
}

}  // namespace
}  // namespace zul::platform
