// The destination rules on arbitrary request addresses, with one exact local
// origin configured. An accepted target is HTTPS without credentials or
// fragment, on port 443 unless allow-listed, never a literal address that is
// not public unless allow-listed, and its normalized text is accepted again
// as the same target. A literal host prints to text that parses back to the
// same address. A host:port text that splits joins back into the same parts.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/error.h"
#include "platform/url.h"
#include "transport/address.h"
#include "transport/error.h"
#include "transport/target.h"

namespace {

namespace transport = zul::transport;

const transport::LocalOrigins& local() {
  static const transport::LocalOrigins origins =
      *transport::parseLocalOrigins({{"https://publisher.test:8443", "127.0.0.1:8443"}});
  return origins;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  if (const auto ip = transport::parseIP(in)) {
    const auto again = transport::parseIP(ip->text());
    if (!again || *again != *ip) __builtin_trap();
  }
  if (const auto hp = zul::platform::SplitHostPort(in)) {
    const auto again = zul::platform::SplitHostPort(zul::platform::JoinHostPort(hp->host, hp->port));
    if (!again || again->host != hp->host || again->port != hp->port) __builtin_trap();
  }
  if (const auto u = zul::platform::ParseRequestURL(in); u && u->has_fragment) __builtin_trap();
  const auto target = transport::validateTarget(in, local());
  if (!target) {
    if (!zul::errors::Is(target.error(), transport::NetworkPolicy())) __builtin_trap();
    return 0;
  }
  const transport::URLParts& u = target->url;
  if (u.scheme != "https" || u.user_info || u.has_fragment || u.host.empty()) __builtin_trap();
  if (target->allow_listed != (target->origin == "https://publisher.test:8443")) __builtin_trap();
  if (!target->allow_listed) {
    if (!u.port.empty() && u.port != "443") __builtin_trap();
    if (const auto ip = transport::parseIP(u.host); ip && !transport::publicAddress(*ip)) __builtin_trap();
  }
  const std::string text = target->text();
  const auto again = transport::validateTarget(text, local());
  if (!again || again->text() != text || again->url.host != u.host || again->url.port != u.port ||
      again->allow_listed != target->allow_listed) {
    __builtin_trap();
  }
  return 0;
}
