/*
 * Implements three checks: object hashes by length and lower-case hexadecimal digits, HTTPS
 * locations through platform::ParseURL plus a percent-escape check of the path, and dial addresses
 * through platform::SplitHostPort.
 */
#include "storage/validate.h"

#include <fmt/format.h>

#include "platform/quote.h"
#include "platform/url.h"

namespace zul::storage {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool validObjectHash(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    // Upper-case 'A' to 'F' pass neither test, so they fail.
    if (!isDigit(c) && !(c >= 'a' && c <= 'f')) return false;
  }
  return true;
}

Status validateHTTPSURL(std::string_view text) {
  const auto u = platform::ParseURL(text);
  if (!u || u->scheme != "https" || u->host.empty() || u->user_info || u->has_fragment ||
      !platform::ValidPercentEscapes(u->path)) {
    return Fail(fmt::format("invalid HTTPS location {}", platform::quote(text)));
  }
  return {};
}

bool splitsHostPort(std::string_view text) { return platform::SplitHostPort(text).has_value(); }

}  // namespace zul::storage
