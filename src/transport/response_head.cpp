/*
 * Collects response header lines one at a time and judges the head when the blank line ends it. A
 * status line clears what was collected, and a 1xx head is passed over. Once the final head is
 * complete, later lines are ignored. checkResponseHead refuses redirects, any status but 200, an
 * encoding other than identity, and a declared length over the budget.
 */
#include "transport/response_head.h"

#include <fmt/format.h>

#include <charconv>

#include "platform/quote.h"
#include "transport/error.h"

namespace zul::transport {
namespace {

// Strips spaces and tabs from both ends, and CR and LF only from the end, so "Name: v\r\n" loses
// its line ending.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

// Names must be in canonical form; gives null when the header is absent or has no values.
const std::string* first(const Header& h, const std::string& name) {
  const auto it = h.find(name);
  return it == h.end() || it->second.empty() ? nullptr : &it->second.front();
}

// The status of a status line "HTTP/1.1 200 OK" or "HTTP/2 200".
long parseStatus(std::string_view line) {
  const size_t sp = line.find(' ');
  // Needs three characters after the first space: "HTTP/2 200" gives 200, while "HTTP/1.1 20" or a
  // non-digit status gives 0.
  if (sp == std::string_view::npos || line.size() < sp + 4) return 0;
  long status = 0;
  const char* b = line.data() + sp + 1;
  const auto [end, ec] = std::from_chars(b, b + 3, status);
  return ec == std::errc() && end == b + 3 ? status : 0;
}

}  // namespace

platform::Error ResponseHead::line(std::string_view raw, int64_t budget) {
  if (done) return platform::Error();  // trailers are not headers
  const std::string_view text = trim(raw);
  if (text.substr(0, 5) == "HTTP/") {
    status = parseStatus(text);
    header.clear();
    return platform::Error();
  }
  if (text.empty()) {
    if (status >= 100 && status < 200) return platform::Error();  // an interim answer; the real one follows
    done = true;
    return checkResponseHead(status, header, budget);
  }
  const size_t colon = text.find(':');
  // A line without a colon, or with an empty name, is skipped rather than refused.
  if (colon == std::string_view::npos || colon == 0) return platform::Error();
  // A repeated name keeps every value, in arrival order.
  header[canonicalHeaderName(text.substr(0, colon))].emplace_back(trim(text.substr(colon + 1)));
  return platform::Error();
}

// A name made only of token characters is title-cased at each dash, so "content-LENGTH" becomes
// "Content-Length"; any other name is kept exactly as given.
std::string canonicalHeaderName(std::string_view name) {
  for (char c : name) {
    const bool token = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    if (!token) return std::string(name);
  }
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    upper = c == '-';
  }
  return out;
}

platform::Error checkResponseHead(long status, const Header& header, int64_t budget) {
  // Quotes the first Location value, or an empty string when there is none.
  if (status >= 300 && status <= 399) {
    const std::string* location = first(header, "Location");
    return Failure(
        RedirectNotSupported(), kOpGet,
        fmt::format("redirect to {} is outside zul/1", platform::quote(location ? *location : "")));
  }
  // The status is stored in the Error for StatusCode; an unparsed status line arrives here as 0.
  if (status != 200) {
    return Failure(HTTPStatus(), kOpGet, fmt::format("HTTP status {}", status), static_cast<int>(status));
  }
  if (const std::string* enc = first(header, "Content-Encoding")) {
    // An empty value, or "identity" in any letter case, passes.
    if (!enc->empty() && lower(trim(*enc)) != "identity") {
      return Failure(ContentEncodingNotSupported(), kOpGet,
                     fmt::format("Content-Encoding {}", platform::quote(*enc)));
    }
  }
  // A chunked body has no declared length.
  const std::string* length = first(header, "Content-Length");
  // With Transfer-Encoding present the length is ignored. An unparsable length is ignored too,
  // except a number too large for int64_t, which counts as over budget; with a budget of 100,
  // "101" is refused and "100" passes.
  if (length && !first(header, "Transfer-Encoding")) {
    int64_t declared = 0;
    const auto [end, ec] = std::from_chars(length->data(), length->data() + length->size(), declared);
    const bool parsed = ec == std::errc() && end == length->data() + length->size();
    if ((parsed && declared > budget) || ec == std::errc::result_out_of_range) {
      return Failure(ResponseTooLarge(), kOpGet, fmt::format("declared response exceeds {} bytes", budget));
    }
  }
  return platform::Error();
}

}  // namespace zul::transport
