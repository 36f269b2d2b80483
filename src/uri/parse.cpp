#include <fmt/format.h>

#include <string>
#include <vector>

#include "cartridge/path.h"
#include "identity/key_id.h"
#include "uri/reserved.h"
#include "uri/uri.h"

namespace zul::uri {
namespace {

// The bound covers the whole text, scheme included.
constexpr size_t kMaxAddressBytes = 512;
constexpr size_t kHashDigits = 64;
// More digits than this cannot be at most kMaxVersion.
constexpr size_t kMaxVersionDigits = 16;

bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Address bytes are printable ASCII; "%" and the backslash are refused so
// that no address has an escaped or Windows-separated twin.
bool allowedByte(unsigned char c) { return c >= 0x21 && c <= 0x7E && c != '%' && c != '\\'; }

// Empty pieces are kept: "a//b" gives "a", "", "b", and "a/" gives "a", "". Parse relies on this
// to refuse empty segments.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t at = s.find(sep, start);
    parts.push_back(s.substr(start, at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

// Joins from index from on; with segments key, K, n, a, b.html and from 3 the result is
// "a/b.html", and from past the end gives "".
std::string join(const std::vector<std::string_view>& parts, size_t from) {
  std::string out;
  for (size_t i = from; i < parts.size(); i++) {
    if (i > from) out += '/';
    out += parts[i];
  }
  return out;
}

// Takes the "#anchor" off the end of rest.
Status cutFragment(std::string_view& rest, URI& u) {
  // The fragment is cut before the query, so "?v=2#x" parses but in "#x?v=2" the anchor "x?v=2" is
  // refused by ValidAnchor.
  const size_t hash = rest.find('#');
  if (hash == std::string_view::npos) return {};
  if (rest.find('#', hash + 1) != std::string_view::npos) {
    return Fail(Invalid("multiple fragment separators"));
  }
  const std::string_view anchor = rest.substr(hash + 1);
  if (!ValidAnchor(anchor)) return Fail(Invalid("invalid or empty fragment"));
  u.anchor = std::string(anchor);
  rest = rest.substr(0, hash);
  return {};
}

// Takes the "?v=N" off the end of rest.
Status cutQuery(std::string_view& rest, URI& u) {
  const size_t mark = rest.find('?');
  if (mark == std::string_view::npos) return {};
  if (rest.find('?', mark + 1) != std::string_view::npos) {
    return Fail(Invalid("multiple query separators"));
  }
  const std::string_view query = rest.substr(mark + 1);
  // "v=3" passes; "x=3" and "v=3&x=1" are refused.
  if (query.substr(0, 2) != "v=" || query.find('&') != std::string_view::npos) {
    return Fail(Invalid("only one v query parameter is allowed"));
  }
  const std::string_view digits = query.substr(2);
  // A leading zero is refused, so "v=03" and "v=0" fail and each version has one spelling.
  if (digits.empty() || digits.front() < '1' || digits.front() > '9') {
    return Fail(Invalid("invalid version selector"));
  }
  for (char c : digits) {
    if (c < '0' || c > '9') return Fail(Invalid("invalid version selector"));
  }
  // At most 16 digits stay below 10^16, so the loop below cannot overflow int64_t; 16-digit values
  // above kMaxVersion are caught after it.
  if (digits.size() > kMaxVersionDigits) {
    return Fail(Invalid("version outside the safe integer range"));
  }
  int64_t v = 0;
  for (char c : digits) v = v * 10 + (c - '0');
  if (v > kMaxVersion) return Fail(Invalid("version outside the safe integer range"));
  u.version = v;
  rest = rest.substr(0, mark);
  return {};
}

Status parseKey(const std::vector<std::string_view>& segs, URI& u) {
  // segs[1] is the key and segs[2] the name; the file part may be absent.
  if (segs.size() < 3) {
    return Fail(Invalid("key URI requires a public key and publication name"));
  }
  // The key is decoded with the key-id prefix added, but identity keeps the segment as written,
  // without the prefix.
  if (!identity::DecodePublicKey(std::string(identity::kKeyIdPrefix) + std::string(segs[1]))) {
    return Fail(Invalid("invalid Ed25519 public key"));
  }
  u.kind = kKey;
  u.identity = segs[1];
  u.name = segs[2];
  u.file = join(segs, 3);
  return {};
}

Status parseHash(const std::vector<std::string_view>& segs, URI& u) {
  // The query was already cut, so a "?v=" on a hash address is seen here through version.
  if (u.version != 0) return Fail(Invalid("hash URI does not accept a version query"));
  const std::string_view hash = segs[1];
  bool ok = hash.size() == kHashDigits;
  for (char c : hash) ok = ok && isLowerHex(c);
  if (!ok) return Fail(Invalid("H_png must contain exactly 64 lowercase hexadecimal digits"));
  u.kind = kSHA256;
  u.identity = hash;
  // A hash address has no name, so the file starts at segs[2].
  u.file = join(segs, 2);
  return {};
}

// Every authority other than key or sha256 lands here; Parse has already ensured at least two
// segments, so segs[1] exists.
Status parseDomain(const std::vector<std::string_view>& segs, URI& u) {
  ZUL_RETURN_IF_ERROR(ValidateDomain(segs[0]));
  u.kind = kDomain;
  u.identity = segs[0];
  u.name = segs[1];
  u.file = join(segs, 2);
  return {};
}

}  // namespace

Result<URI> Parse(std::string_view text) {
  if (text.size() < kScheme.size() || text.size() > kMaxAddressBytes ||
      text.substr(0, kScheme.size()) != kScheme) {
    return Fail(Invalid("absolute zul:// URI of at most 512 ASCII bytes required"));
  }
  for (size_t i = 0; i < text.size(); i++) {
    if (!allowedByte(static_cast<unsigned char>(text[i]))) {
      // The position counts from the start of the text, scheme included.
      return Fail(Invalid(fmt::format("forbidden byte at position {}", i)));
    }
  }
  URI u;
  u.raw = std::string(text);
  std::string_view rest = text.substr(kScheme.size());
  ZUL_RETURN_IF_ERROR(cutFragment(rest, u));
  ZUL_RETURN_IF_ERROR(cutQuery(rest, u));

  const std::vector<std::string_view> segs = split(rest, '/');
  for (std::string_view s : segs) {
    if (s.empty()) return Fail(Invalid("empty authority or path segment"));
  }
  if (segs.size() < 2) return Fail(Invalid("authority and identifier are required"));

  if (segs[0] == kKey) {
    ZUL_RETURN_IF_ERROR(parseKey(segs, u));
  } else if (segs[0] == kSHA256) {
    ZUL_RETURN_IF_ERROR(parseHash(segs, u));
  } else {
    ZUL_RETURN_IF_ERROR(parseDomain(segs, u));
  }
  // Hash addresses carry no name; key and domain addresses always get theirs checked here.
  if (u.kind != kSHA256 && !ValidateName(u.name)) {
    return Fail(Invalid("invalid publication name"));
  }
  if (!u.file.empty() && !isPagePath(u.file)) return Fail(Invalid("invalid internal file path"));
  return u;
}

}  // namespace zul::uri
