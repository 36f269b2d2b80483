/*
 * Turns a request parsed by Boost.Beast into a self-contained RequestHead, judges whether its
 * framing may be served, and answers a handler's questions through HeadRequest. configureParser
 * sets the parser's limits; copyHead and refuseHead both read the parsed message. copyHead takes
 * the method, target, version and fields, joining repeated fields by lower-cased name. HeadRequest
 * then splits the copied target into views for the path, the query and an absolute-form authority,
 * and answers header lookups from the joined fields.
 */
#include "http/request_head.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <vector>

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
      // A percent escape needs two more characters: "%4" at the end fails, while "%41" starting at
      // index 0 of a three-character string passes, since 2 < 3.
      if (i + 2 >= s.size()) return false;
      int hi = platform::HexDigitValue(s[i + 1]);
      int lo = platform::HexDigitValue(s[i + 2]);
      if (hi < 0 || lo < 0) return false;
      *out += static_cast<char>(hi * 16 + lo);
      // Skip the two hex digits; the byte is kept exactly as decoded, so "%00" adds a NUL and
      // "%C3%A9" adds two raw bytes.
      i += 2;
    } else {
      *out += s[i];
    }
  }
  return true;
}

// s without the spaces and tabs around it.
std::string_view trimOWS(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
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
  // Joined through an index by lower-cased name: a head of thousands of
  // short repeated fields costs no more than one of distinct fields.
  std::unordered_map<std::string, size_t> seen;
  for (const auto& field : msg) {
    std::string name(field.name_string().data(), field.name_string().size());
    std::string key = name;
    for (char& c : key) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    // The first spelling of a name is kept: "Accept: a" then "accept: b" give one entry named
    // "Accept" holding "a, b". The stored index stays valid because fields only grows.
    auto [at, added] = seen.emplace(std::move(key), head.fields.size());
    if (added) {
      head.fields.emplace_back(std::move(name), std::string(field.value()));
    } else {
      std::string& value = head.fields[at->second].second;
      value += ", ";
      value.append(field.value().data(), field.value().size());
    }
  }
  auto expect_field = msg[boost::beast::http::field::expect];
  std::string_view expect(expect_field.data(), expect_field.size());
  // 100-continue is honoured only for HTTP/1.1 (version 11), and the value is compared without
  // regard to case.
  head.expect_continue = head.version >= 11 && equalFoldASCII(expect, "100-continue");
  return head;
}

int refuseHead(const RequestParser& parser) {
  namespace bhttp = boost::beast::http;
  const auto& msg = parser.get();
  if (msg.count(bhttp::field::host) > 1) return 400;
  if (msg.count(bhttp::field::transfer_encoding) == 0) return 0;
  if (msg.count(bhttp::field::content_length) > 0) return 400;
  std::vector<std::string_view> codings;
  auto lines = msg.equal_range(bhttp::field::transfer_encoding);
  for (auto line = lines.first; line != lines.second; ++line) {
    std::string_view list(line->value().data(), line->value().size());
    while (!list.empty()) {
      size_t comma = list.find(',');
      std::string_view coding = trimOWS(list.substr(0, comma));
      list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
      if (!coding.empty()) codings.push_back(coding);  // empty list elements are allowed
    }
  }
  auto chunked = [](std::string_view coding) { return equalFoldASCII(coding, "chunked"); };
  // Faulty framing first: the body's end is unknown unless chunked is the
  // final coding, applied once.
  if (codings.empty() || !chunked(codings.back())) return 400;
  if (std::count_if(codings.begin(), codings.end(), chunked) > 1) return 400;
  // Reached only with a single final chunked, so "gzip, chunked" gets 501 here, while "chunked,
  // gzip" and "chunked, chunked" have already got 400.
  if (!std::all_of(codings.begin(), codings.end(), chunked)) return 501;
  return 0;
}

std::string queryValue(std::string_view query, std::string_view name) {
  std::string key, value;
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    // Empty pairs from "&&" and any pair holding ";" are skipped whole; a pair without "=" has the
    // empty value.
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    size_t eq = pair.find('=');
    std::string_view raw_value = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    // The decoded key is compared exactly, so case matters, and a key with a bad escape skips its
    // pair. If the value's escape fails, the search goes on: for "b=%zz&b=2", name "b" gives "2".
    if (!unescapeQuery(pair.substr(0, eq), &key) || key != name) continue;
    if (unescapeQuery(raw_value, &value)) return value;
  }
  // An absent name gives the same empty string as "b=" does.
  return "";
}

// path_, query_ and authority_ are views into head_.target, so they live as long as this object;
// copying is deleted because a copy's views would point into the source's string.
HeadRequest::HeadRequest(RequestHead head) : head_(std::move(head)) {
  std::string_view target = head_.target;
  constexpr std::string_view kScheme = "http://";
  absolute_ = target.size() >= kScheme.size() && equalFoldASCII(target.substr(0, kScheme.size()), kScheme);
  if (absolute_) {
    target.remove_prefix(kScheme.size());
    size_t end = std::min(target.find_first_of("/?#"), target.size());
    authority_ = target.substr(0, end);
    target.remove_prefix(end);
  }
  size_t q = target.find('?');
  path_ = target.substr(0, q);
  if (q != std::string_view::npos) query_ = target.substr(q + 1);
  if (absolute_ && path_.empty()) path_ = "/";
}

std::string HeadRequest::Query(std::string_view name) const { return queryValue(query_, name); }

// A linear scan for the first name equal without regard to case; when head_ came from copyHead,
// repeats are already joined, so at most one entry matches.
const std::string* HeadRequest::field(std::string_view name) const {
  for (const auto& [n, v] : head_.fields) {
    if (equalFoldASCII(n, name)) return &v;
  }
  return nullptr;
}

std::string_view HeadRequest::Header(std::string_view name) const {
  // The absolute form's authority stands for Host; a Host field is ignored.
  if (absolute_ && equalFoldASCII(name, "Host")) return authority_;
  const std::string* value = field(name);
  // An absent field reads as an empty view, the same as a field sent empty; HasHeader tells the
  // two apart.
  return value ? std::string_view(*value) : std::string_view();
}

bool HeadRequest::HasHeader(std::string_view name) const {
  if (absolute_ && equalFoldASCII(name, "Host")) return true;
  return field(name) != nullptr;
}

}  // namespace zul::http
