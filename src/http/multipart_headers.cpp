// The headers of a form upload: the Content-Type that carries the boundary,
// and each part's header block with its Content-Disposition. Both values
// are a token followed by "; name=value" parameters.
#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "http/multipart.h"

namespace zul::http {
namespace {

bool isTokenChar(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Characters a boundary may hold; the space never last.
bool isBoundaryChar(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("'()+_,-./:=? ").find(c) != std::string_view::npos;
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return out;
}

// A cursor over one header value.
class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}

  bool done() const { return i_ == s_.size(); }
  void skipSpace() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
  }
  bool take(char c) {
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  // A run of token characters; empty when there is none.
  std::string_view token() {
    size_t from = i_;
    while (i_ < s_.size() && isTokenChar(s_[i_])) ++i_;
    return s_.substr(from, i_ - from);
  }
  // A token or a quoted string; false when neither stands here or a quote
  // is not closed.
  bool value(std::string* out) {
    if (!take('"')) {
      std::string_view t = token();
      *out = std::string(t);
      return !t.empty();
    }
    out->clear();
    while (i_ < s_.size()) {
      char c = s_[i_++];
      if (c == '"') return true;
      if (c == '\\') {
        if (i_ == s_.size()) return false;
        c = s_[i_++];
      }
      out->push_back(c);
    }
    return false;
  }

 private:
  std::string_view s_;
  size_t i_ = 0;
};

// The "; name=value" parameters up to the end of the value, names
// lower-cased. False on a syntax error or a repeated name. A final ";" is
// tolerated.
bool readParameters(Scanner& s, std::map<std::string, std::string>* params) {
  for (;;) {
    s.skipSpace();
    if (s.done()) return true;
    if (!s.take(';')) return false;
    s.skipSpace();
    if (s.done()) return true;
    std::string name = lower(s.token());
    if (name.empty()) return false;
    s.skipSpace();
    if (!s.take('=')) return false;
    s.skipSpace();
    std::string value;
    if (!s.value(&value)) return false;
    if (!params->emplace(std::move(name), std::move(value)).second) return false;
  }
}

// One header line without its CRLF: "Name: value". Sets *name and *value
// (surrounding blanks trimmed); false when it is not of that form or holds
// a control character other than the tab.
bool splitHeader(std::string_view line, std::string_view* name, std::string_view* value) {
  size_t colon = line.find(':');
  if (colon == 0 || colon == std::string_view::npos) return false;
  *name = line.substr(0, colon);
  if (!std::all_of(name->begin(), name->end(), isTokenChar)) return false;
  std::string_view v = line.substr(colon + 1);
  for (char c : v) {
    auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t') || u == 0x7f) return false;
  }
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  *value = v;
  return true;
}

bool validBoundary(std::string_view b) {
  if (b.empty() || b.size() > kMaxBoundary || b.back() == ' ') return false;
  return std::all_of(b.begin(), b.end(), isBoundaryChar);
}

}  // namespace

Result<std::string> FormBoundary(std::string_view content_type) {
  Scanner s(content_type);
  s.skipSpace();
  std::string type = lower(s.token());
  if (type.empty() && s.done()) return Fail("multipart: not multipart/form-data");
  if (type.empty() || !s.take('/')) return Fail("multipart: malformed Content-Type");
  std::string subtype = lower(s.token());
  if (subtype.empty()) return Fail("multipart: malformed Content-Type");
  std::map<std::string, std::string> params;
  if (!readParameters(s, &params)) return Fail("multipart: malformed Content-Type");
  if (type != "multipart" || subtype != "form-data") return Fail("multipart: not multipart/form-data");
  auto it = params.find("boundary");
  if (it == params.end()) return Fail("multipart: missing boundary");
  if (!validBoundary(it->second)) return Fail("multipart: invalid boundary");
  return it->second;
}

Result<Disposition> ParseDisposition(std::string_view value) {
  Scanner s(value);
  s.skipSpace();
  Disposition d;
  d.type = lower(s.token());
  std::map<std::string, std::string> params;
  if (d.type.empty() || !readParameters(s, &params)) return Fail("multipart: malformed Content-Disposition");
  if (auto it = params.find("name"); it != params.end()) d.name = it->second;
  if (auto it = params.find("filename"); it != params.end()) d.filename = it->second;
  return d;
}

Result<Part> ParsePartHeaders(std::string_view block) {
  Part part;
  bool seen_disposition = false;
  while (!block.empty()) {
    size_t eol = block.find("\r\n");
    std::string_view line = block.substr(0, eol);
    block.remove_prefix(eol == std::string_view::npos ? block.size() : eol + 2);
    std::string_view name, value;
    if (!splitHeader(line, &name, &value)) return Fail("multipart: malformed part header");
    if (lower(name) != "content-disposition") continue;
    if (seen_disposition) return Fail("multipart: repeated Content-Disposition");
    seen_disposition = true;
    ZUL_ASSIGN_OR_RETURN(Disposition d, ParseDisposition(value));
    part.name = std::move(d.name);
    part.filename = std::move(d.filename);
  }
  return part;
}

}  // namespace zul::http
