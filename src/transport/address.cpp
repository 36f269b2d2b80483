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
// multicast, broadcast and private ranges of both families, and the IPv6
// transition ranges whose IPv4 destination cannot be read from the address
// (or that are obsolete), so the public rule is these prefixes, the
// IPv4-mapped form and the embedded IPv4 address of kEmbedding.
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
    // A host with a translator or tunnel reaches IPv4 hosts through these.
    {false, {}, 96},                                                 // ::/96, IPv4-compatible
    {false, {0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff}, 96},               // ::ffff:0:0:0/96, SIIT
    {false, {0x00, 0x64, 0xff, 0x9b, 0x00, 0x01}, 48},               // 64:ff9b:1::/48, local NAT64
    {false, {0x20, 0x01, 0x00, 0x00}, 32},                           // 2001::/32, Teredo
    {false, {0xfe, 0xc0}, 10},                                       // fec0::/10, site-local
};

// IPv6 ranges that carry the IPv4 address they lead to at a fixed place:
// such an address is as public as that IPv4 address.
struct Embedding {
  Prefix prefix;
  int offset;  // of the four IPv4 bytes
};

const Embedding kEmbedding[] = {
    {{false, {0x00, 0x64, 0xff, 0x9b}, 96}, 12},  // 64:ff9b::/96, NAT64 well-known prefix
    {{false, {0x20, 0x02}, 16}, 2},               // 2002::/16, 6to4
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
  for (const Embedding& e : kEmbedding) {
    if (!contains(e.prefix, ip)) continue;
    IP v4;
    v4.v4 = true;
    std::memcpy(v4.bytes.data(), ip.bytes.data() + e.offset, 4);
    return publicAddress(v4);
  }
  return true;
}

}  // namespace zul::transport
