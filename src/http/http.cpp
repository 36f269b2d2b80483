#include "http/http.h"

#include <algorithm>

#include "http/ascii.h"

namespace zul::http {
namespace {

constexpr std::string_view kJSONType = "application/json; charset=utf-8";
// The largest request document.
constexpr size_t kMaxJSONBody = 65536;

bool blank(std::string_view s) {
  for (char c : s) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  }
  return true;
}

// Reads the body until its end or until limit + 1 bytes are held, so that a
// body longer than limit shows as one byte too many.
Result<std::string> readBounded(Request& r, size_t limit) {
  std::string body;
  char buf[16384];
  while (body.size() <= limit) {
    size_t want = std::min(sizeof buf, limit + 1 - body.size());
    ZUL_ASSIGN_OR_RETURN(size_t n, r.ReadBody(buf, want));
    if (n == 0) break;
    body.append(buf, n);
  }
  return body;
}

}  // namespace

void Response::Set(std::string_view name, std::string_view value) {
  for (auto& [n, v] : headers) {
    if (equalFoldASCII(n, name)) {
      v = std::string(value);
      return;
    }
  }
  headers.emplace_back(std::string(name), std::string(value));
}

std::string_view Response::Get(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (equalFoldASCII(n, name)) return v;
  }
  return {};
}

void writeJSON(Response& w, const platform::Json& value) {
  writeJSONText(w, platform::WriteJson(value, platform::JsonStyle::kCompact));
}

void writeJSONText(Response& w, std::string text) {
  w.Set("Content-Type", kJSONType);
  w.status = 200;
  w.body = std::move(text);
  w.body += '\n';
}

void writeError(Response& w, int status, Code code, std::string_view message) {
  using platform::Json;
  Json error = Json::Object(
      {{"code", Json::String(std::string(CodeName(code)))}, {"message", Json::String(std::string(message))}});
  writeJSON(w, Json::Object({{"error", std::move(error)}}));
  w.status = status;
}

bool method(Response& w, const Request& r, std::string_view expected) {
  if (r.Method() == expected) return true;
  w.Set("Allow", expected);
  writeError(w, 405, Code::kMethodNotAllowed, "method not allowed");
  return false;
}

bool decodeJSON(Response& w, Request& r, std::string_view record,
                const std::vector<platform::JsonField>& fields) {
  auto invalid = [&w] {
    writeError(w, 400, Code::kInvalidJSON, "invalid request JSON");
    return false;
  };
  auto body = readBounded(r, kMaxJSONBody);
  if (!body) return invalid();
  // A body cut at the limit is decoded from what fits: a document that ends
  // before the cut is followed by more than one document may hold.
  bool cut = body->size() > kMaxJSONBody;
  std::string_view text(body->data(), std::min(body->size(), kMaxJSONBody));
  size_t consumed = 0;
  auto value = platform::DecodeJsonValue(text, &consumed);
  if (!value || !platform::BindObject(*value, record, fields)) return invalid();
  if (cut || !blank(text.substr(consumed))) {
    writeError(w, 400, Code::kInvalidJSON, "request must contain one JSON document");
    return false;
  }
  return true;
}

}  // namespace zul::http
