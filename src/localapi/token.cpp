#include "localapi/token.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/encoding.h"

namespace zul::localapi {

namespace {

// Bytes from the operating system's random source, drawn a page at a time:
// a listing issues two tickets per object, and one system call per token
// cost more than the rest of the ticket. Each byte is handed out once and
// wiped as it goes.
class randomPool {
 public:
  Status take(unsigned char* out, size_t n) {
    std::lock_guard<std::mutex> lock(mu_);
    if (left_ < n) ZUL_RETURN_IF_ERROR(refill());
    unsigned char* from = pool_ + sizeof pool_ - left_;
    std::memcpy(out, from, n);
    ::explicit_bzero(from, n);
    left_ -= n;
    return {};
  }

 private:
  Status refill() {
    size_t got = 0;
    while (got < sizeof pool_) {
      ssize_t n = ::getrandom(pool_ + got, sizeof pool_ - got, 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        ::explicit_bzero(pool_, sizeof pool_);
        left_ = 0;
        return Fail(std::string("random source: ") + std::strerror(errno));
      }
      got += static_cast<size_t>(n);
    }
    left_ = sizeof pool_;
    return {};
  }

  std::mutex mu_;
  unsigned char pool_[4096];
  size_t left_ = 0;
};

}  // namespace

Result<std::string> randomToken() {
  static randomPool pool;
  unsigned char bytes[32];
  ZUL_RETURN_IF_ERROR(pool.take(bytes, sizeof bytes));
  std::string token = platform::HexEncode(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
  ::explicit_bzero(bytes, sizeof bytes);
  return token;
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
