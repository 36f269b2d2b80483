/*
 * Hands out idle sessions per origin under mu_ and makes a new one when none is idle; give returns
 * sessions, and total_ counts the idle sessions of all origins together.
 */
#include "transport/session_pool.h"

namespace zul::transport {

SessionPtr SessionPool::take(const std::string& origin) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = idle_.find(origin);
    if (it != idle_.end() && !it->second.empty()) {
      SessionPtr s = std::move(it->second.back());
      it->second.pop_back();
      total_--;
      return s;
    }
  }
  // Made outside the lock so a slow creation does not hold up other callers.
  return newSession();
}

void SessionPool::give(const std::string& origin, SessionPtr session) {
  if (!session) return;
  std::unique_lock<std::mutex> lock(mu_);
  // Creates an empty list for an unseen origin, and that list stays in the map.
  auto& list = idle_[origin];
  if (list.size() >= kIdlePerOrigin || total_ >= kIdleTotal) {
    lock.unlock();
    return;  // session closes here, outside the lock
  }
  list.push_back(std::move(session));
  total_++;
}

}  // namespace zul::transport
