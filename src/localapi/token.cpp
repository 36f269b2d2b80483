#include "localapi/token.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "platform/encoding.h"

namespace zul::localapi {

Result<std::string> randomToken() {
  unsigned char bytes[32];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(std::string("random source: ") + std::strerror(errno));
    }
    got += static_cast<size_t>(n);
  }
  return platform::HexEncode(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

bool tokenEqual(std::string_view presented, std::string_view expected) {
  if (presented.size() != expected.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    diff |= static_cast<unsigned char>(presented[i] ^ expected[i]);
  }
  return diff == 0;
}

}  // namespace zul::localapi
