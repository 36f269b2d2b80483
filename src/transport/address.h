// IP addresses: literal parsing, the public-address rule, host:port splitting.
#ifndef ZUL_TRANSPORT_ADDRESS_H_
#define ZUL_TRANSPORT_ADDRESS_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zul::transport {

// One IPv4 or IPv6 address. An IPv4 address uses the first four bytes; an
// IPv4 address written in IPv4-mapped IPv6 form stays an IPv6 address.
struct IP {
  bool v4 = false;
  std::array<uint8_t, 16> bytes{};

  // The conventional text form: dotted quad, or RFC 5952 for IPv6.
  std::string text() const;
  bool operator==(const IP&) const = default;
};

// A literal address without brackets or zone; nothing for anything else.
std::optional<IP> parseIP(std::string_view text);

// True when the address may be dialled without an allow-list entry: not in
// IPv4-mapped IPv6 form, inside none of the blocked prefixes, and for a
// NAT64 (64:ff9b::/96) or 6to4 (2002::/16) address, its embedded IPv4
// address public too.
bool publicAddress(const IP& ip);

}  // namespace zul::transport

#endif  // ZUL_TRANSPORT_ADDRESS_H_
