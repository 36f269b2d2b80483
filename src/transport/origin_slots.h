// The per-origin limit of concurrent fetches.
#ifndef ZUL_TRANSPORT_ORIGIN_SLOTS_H_
#define ZUL_TRANSPORT_ORIGIN_SLOTS_H_

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/context.h"
#include "platform/result.h"

namespace zul::transport {

// Counting semaphores, one per origin, created on first use and kept for the
// owner's life. The table lock is never held while waiting for a slot.
class OriginSlots {
 public:
  static constexpr int kSlotsPerOrigin = 2;

  struct Semaphore {
    std::mutex mu;
    std::condition_variable_any cv;
    int free = kSlotsPerOrigin;
  };

  // Frees its slot when it goes out of scope.
  class Slot {
   public:
    explicit Slot(std::shared_ptr<Semaphore> s) : sem_(std::move(s)) {}
    Slot(Slot&&) = default;
    Slot& operator=(Slot&&) = default;
    ~Slot();

   private:
    std::shared_ptr<Semaphore> sem_;
  };

  // Waits for a free slot of origin until ctx ends; then "CANCELED", op
  // "acquire origin budget", with the context's error.
  Result<Slot> acquire(const platform::Context& ctx, const std::string& origin);

 private:
  std::mutex mu_;  // guards table_
  std::map<std::string, std::shared_ptr<Semaphore>> table_;
};

}  // namespace zul::transport

#endif  // ZUL_TRANSPORT_ORIGIN_SLOTS_H_
