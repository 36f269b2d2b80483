#include "transport/address.h"

#include <arpa/inet.h>

#include <cstring>

namespace zul::transport {
namespace {

struct Prefix {
  bool v4;
  std::array<uint8_t, 16> bytes;
  int bits;
};

// Never public. Together they cover the unspecified, loopback, link-local,
// multicast, broadcast and private ranges of both families, so the public
// rule is these prefixes plus the IPv4-mapped form.
const Prefix kBlocked[] = {
    {true, {0}, 8},                                                  // 0.0.0.0/8
    {true, {10}, 8},                                                 // 10.0.0.0/8
    {true, {100, 64}, 10},                                           // 100.64.0.0/10
    {true, {127}, 8},                                                // 127.0.0.0/8
    {true, {169, 254}, 16},                                          // 169.254.0.0/16
    {true, {172, 16}, 12},                                           // 172.16.0.0/12
    {true, {192, 0, 0}, 24},                                         // 192.0.0.0/24
    {true, {192, 0, 2}, 24},                                         // 192.0.2.0/24
    {true, {192, 88, 99}, 24},                                       // 192.88.99.0/24
    {true, {192, 168}, 16},                                          // 192.168.0.0/16
    {true, {198, 18}, 15},                                           // 198.18.0.0/15
    {true, {198, 51, 100}, 24},                                      // 198.51.100.0/24
    {true, {203, 0, 113}, 24},                                       // 203.0.113.0/24
    {true, {224}, 4},                                                // 224.0.0.0/4
    {true, {240}, 4},                                                // 240.0.0.0/4
    {false, {}, 128},                                                // ::/128
    {false, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 128},  // ::1/128
    {false, {0x01, 0x00}, 64},                                       // 100::/64
    {false, {0x20, 0x01, 0x00, 0x02}, 48},                           // 2001:2::/48
    {false, {0x20, 0x01, 0x0d, 0xb8}, 32},                           // 2001:db8::/32
    {false, {0xfc}, 7},                                              // fc00::/7
    {false, {0xfe, 0x80}, 10},                                       // fe80::/10
    {false, {0xff}, 8},                                              // ff00::/8
};

bool contains(const Prefix& p, const IP& ip) {
  if (p.v4 != ip.v4) return false;
  const int full = p.bits / 8;
  if (std::memcmp(p.bytes.data(), ip.bytes.data(), full) != 0) return false;
  const int rest = p.bits % 8;
  if (rest == 0) return true;
  const auto mask = static_cast<uint8_t>(0xff << (8 - rest));
  return (p.bytes[full] & mask) == (ip.bytes[full] & mask);
}

bool mappedV4(const IP& ip) {
  static const uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return !ip.v4 && std::memcmp(ip.bytes.data(), kMapped, sizeof kMapped) == 0;
}

}  // namespace

std::string IP::text() const {
  char buf[INET6_ADDRSTRLEN] = {};
  inet_ntop(v4 ? AF_INET : AF_INET6, bytes.data(), buf, sizeof buf);
  return buf;
}

std::optional<IP> parseIP(std::string_view text) {
  if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return std::nullopt;
  const std::string s(text);
  IP ip;
  if (inet_pton(AF_INET, s.c_str(), ip.bytes.data()) == 1) {
    ip.v4 = true;
    return ip;
  }
  if (inet_pton(AF_INET6, s.c_str(), ip.bytes.data()) == 1) return ip;
  return std::nullopt;
}

bool publicAddress(const IP& ip) {
  if (mappedV4(ip)) return false;
  for (const Prefix& p : kBlocked) {
    if (contains(p, ip)) return false;
  }
  return true;
}

std::optional<HostPort> splitHostPort(std::string_view text) {
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = text.substr(0, colon);
  if (!text.empty() && text[0] == '[') {
    const size_t end = text.find(']');
    if (end == std::string_view::npos || end + 1 != colon) return std::nullopt;
    host = text.substr(1, end - 1);
  } else if (host.find(':') != std::string_view::npos) {
    return std::nullopt;  // too many colons
  }
  if (host.find_first_of("[]") != std::string_view::npos) return std::nullopt;
  const std::string_view port = text.substr(colon + 1);
  if (port.find_first_of("[]") != std::string_view::npos) return std::nullopt;
  return HostPort{std::string(host), std::string(port)};
}

std::string joinHostPort(std::string_view host, std::string_view port) {
  std::string h(host);
  if (h.find(':') != std::string::npos) h = "[" + h + "]";
  return h + ":" + std::string(port);
}

}  // namespace zul::transport
