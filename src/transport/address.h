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
// IPv4-mapped IPv6 form and inside none of the blocked prefixes.
bool publicAddress(const IP& ip);

struct HostPort {
  std::string host;  // without brackets
  std::string port;  // may be empty ("host:")
};

// Splits "host:port" or "[v6]:port" by the usual rules; nothing when the
// text has no port separator, too many colons or misplaced brackets.
std::optional<HostPort> splitHostPort(std::string_view text);

// "host:port", with an IPv6 host in brackets.
std::string joinHostPort(std::string_view host, std::string_view port);

}  // namespace zul::transport

#endif  // ZUL_TRANSPORT_ADDRESS_H_
