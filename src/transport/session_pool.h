// Idle libcurl sessions kept for reuse: at most two per origin (an origin
// never runs more than two fetches at once) and sixteen in all.
#ifndef ZUL_TRANSPORT_SESSION_POOL_H_
#define ZUL_TRANSPORT_SESSION_POOL_H_

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "transport/fetch.h"

namespace zul::transport {

class SessionPool {
 public:
  static constexpr size_t kIdlePerOrigin = 2;
  static constexpr size_t kIdleTotal = 16;

  // An idle session of origin, or a new one (null when none can be made).
  SessionPtr take(const std::string& origin);
  // Keeps the session for origin's next fetch unless the limits are reached;
  // otherwise it is closed.
  void give(const std::string& origin, SessionPtr session);

 private:
  std::mutex mu_;  // guards idle_ and total_; never held while fetching
  std::map<std::string, std::vector<SessionPtr>> idle_;
  size_t total_ = 0;
};

}  // namespace zul::transport

#endif  // ZUL_TRANSPORT_SESSION_POOL_H_
