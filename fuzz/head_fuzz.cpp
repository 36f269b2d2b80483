// The response head reader on arbitrary server bytes, one line per "\n" as
// libcurl hands them over. A head is refused exactly with one of the head's
// kinds and only once it is complete; an accepted head is a 200 answer
// without a content encoding or a declared length over the budget; header
// names are stored in their canonical form and values trimmed.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/error.h"
#include "transport/error.h"
#include "transport/response_head.h"

namespace {

namespace transport = zul::transport;

constexpr int64_t kBudget = 4096;

// Values lose their optional white space in front and any white space or
// line end behind.
bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isSpace(char c) { return isBlank(c) || c == '\r' || c == '\n'; }

void checkRefusal(const transport::ResponseHead& head, const zul::platform::Error& refusal) {
  const auto* e = zul::errors::As<transport::Error>(refusal);
  if (e == nullptr || !head.done) __builtin_trap();
  if (head.status >= 300 && head.status <= 399) {
    if (!zul::errors::Is(refusal, transport::RedirectNotSupported())) __builtin_trap();
  } else if (head.status != 200) {
    if (!zul::errors::Is(refusal, transport::HTTPStatus()) || e->status() != head.status) __builtin_trap();
  } else if (!zul::errors::Is(refusal, transport::ContentEncodingNotSupported()) &&
             !zul::errors::Is(refusal, transport::ResponseTooLarge())) {
    __builtin_trap();
  }
}

void checkAccepted(const transport::ResponseHead& head) {
  if (head.status != 200) __builtin_trap();
  const auto length = head.header.find("Content-Length");
  if (length == head.header.end() || head.header.count("Transfer-Encoding") != 0) return;
  const std::string& text = length->second.front();
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) return;
  if (std::stoll(text) > kBudget) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  transport::ResponseHead head;
  zul::platform::Error refusal;
  while (!in.empty()) {
    const size_t end = in.find('\n');
    const std::string_view line = in.substr(0, end == std::string_view::npos ? in.size() : end + 1);
    in.remove_prefix(line.size());
    const bool was_done = head.done;
    zul::platform::Error got = head.line(line, kBudget);
    if (got && (was_done || refusal)) __builtin_trap();
    if (got) refusal = got;
  }
  for (const auto& [name, values] : head.header) {
    if (name.empty() || transport::canonicalHeaderName(name) != name || values.empty()) __builtin_trap();
    for (const std::string& v : values) {
      if (!v.empty() && (isBlank(v.front()) || isSpace(v.back()))) __builtin_trap();
    }
  }
  if (refusal) {
    checkRefusal(head, refusal);
  } else if (head.done) {
    checkAccepted(head);
  }
  return 0;
}
