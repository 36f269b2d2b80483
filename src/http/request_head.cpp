#include "http/request_head.h"

#include <cstdint>
#include <limits>

#include "http/ascii.h"
#include "platform/encoding.h"

namespace zul::http {
namespace {

// Decodes a query component; false on a malformed escape.
bool unescapeQuery(std::string_view s, std::string* out) {
  out->clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      *out += ' ';
    } else if (s[i] == '%') {
      if (i + 2 >= s.size()) return false;
      int hi = platform::HexDigitValue(s[i + 1]);
      int lo = platform::HexDigitValue(s[i + 2]);
      if (hi < 0 || lo < 0) return false;
      *out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      *out += s[i];
    }
  }
  return true;
}

}  // namespace

void configureParser(RequestParser& parser, size_t header_bytes) {
  parser.header_limit(static_cast<uint32_t>(header_bytes));
  // The largest value rather than none: this parser compares a content
  // length with an absent limit as if the limit were zero.
  parser.body_limit(std::numeric_limits<std::uint64_t>::max());
}

RequestHead copyHead(const RequestParser& parser) {
  const auto& msg = parser.get();
  RequestHead head;
  head.method = std::string(msg.method_string());
  head.target = std::string(msg.target());
  head.version = msg.version();
  for (const auto& field : msg) {
    head.fields.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  auto expect_field = msg[boost::beast::http::field::expect];
  std::string_view expect(expect_field.data(), expect_field.size());
  head.expect_continue = head.version >= 11 && equalFoldASCII(expect, "100-continue");
  return head;
}

std::string queryValue(std::string_view query, std::string_view name) {
  std::string key, value;
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    size_t eq = pair.find('=');
    std::string_view raw_value = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    if (!unescapeQuery(pair.substr(0, eq), &key) || key != name) continue;
    if (unescapeQuery(raw_value, &value)) return value;
  }
  return "";
}

HeadRequest::HeadRequest(RequestHead head) : head_(std::move(head)) {
  std::string_view target = head_.target;
  size_t q = target.find('?');
  path_ = target.substr(0, q);
  if (q != std::string_view::npos) query_ = target.substr(q + 1);
}

std::string HeadRequest::Query(std::string_view name) const { return queryValue(query_, name); }

std::string_view HeadRequest::Header(std::string_view name) const {
  for (const auto& [n, v] : head_.fields) {
    if (equalFoldASCII(n, name)) return v;
  }
  return {};
}

}  // namespace zul::http
