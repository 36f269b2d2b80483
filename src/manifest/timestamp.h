// The created_at form: "YYYY-MM-DDTHH:MM:SSZ" in UTC (internal).
#ifndef ZUL_MANIFEST_TIMESTAMP_H_
#define ZUL_MANIFEST_TIMESTAMP_H_

#include <string_view>

namespace zul::manifest {

// True when s parses as a UTC timestamp in that form, names a year of 1 or
// later, and formatting the parsed time back gives s exactly: so every field
// has its fixed width and lies in range (no February 30, no second 60).
bool isExactTimestamp(std::string_view s);

}  // namespace zul::manifest

#endif  // ZUL_MANIFEST_TIMESTAMP_H_
