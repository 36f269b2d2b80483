// The response head as libcurl hands it over, one line at a time, and the
// refusals decided from it before any byte of the body is kept.
#ifndef ZUL_TRANSPORT_RESPONSE_HEAD_H_
#define ZUL_TRANSPORT_RESPONSE_HEAD_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace zul::transport {

// Canonical header name ("Content-Type") to its values in order.
using Header = std::map<std::string, std::vector<std::string>>;

// Collects status lines and header fields until the empty line that ends
// the head. An interim 1xx answer is dropped and the real one read after it;
// a status line starts the head afresh.
struct ResponseHead {
  long status = 0;  // 0 until a status line with a three-digit status came
  bool done = false;
  Header header;

  // Takes one line, with or without its line end. Returns the refusal
  // decided when the line completed the head, else no error. Lines after
  // the head (trailers) are ignored.
  platform::Error line(std::string_view raw, int64_t budget);
};

// The refusals decided from a complete response head, or no error: a 3xx
// answer, any other status than 200, a content encoding other than
// identity, a declared length over budget.
platform::Error checkResponseHead(long status, const Header& header, int64_t budget);

// "content-type" -> "Content-Type"; names with other than token characters
// stay as they are.
std::string canonicalHeaderName(std::string_view name);

}  // namespace zul::transport

#endif  // ZUL_TRANSPORT_RESPONSE_HEAD_H_
