/*
 * Limits concurrent fetches to kSlotsPerOrigin per origin. acquire finds or creates the origin's
 * semaphore under the table lock, then waits under that semaphore's own lock. The returned Slot
 * keeps the semaphore alive and gives the slot back when it is destroyed.
 */
#include "transport/origin_slots.h"

#include "transport/error.h"

namespace zul::transport {

// A moved-from Slot holds a null pointer and frees nothing.
OriginSlots::Slot::~Slot() {
  if (!sem_) return;
  {
    std::lock_guard<std::mutex> lock(sem_->mu);
    sem_->free++;
  }
  sem_->cv.notify_one();
}

Result<OriginSlots::Slot> OriginSlots::acquire(const platform::Context& ctx, const std::string& origin) {
  std::shared_ptr<Semaphore> sem;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto& entry = table_[origin];
    if (!entry) entry = std::make_shared<Semaphore>();
    sem = entry;
  }
  std::unique_lock<std::mutex> lock(sem->mu);
  const auto ready = [&] { return sem->free > 0; };
  std::stop_token stop = ctx.stop_token();
  const bool got = ctx.deadline() ? sem->cv.wait_until(lock, stop, *ctx.deadline(), ready)
                                  : sem->cv.wait(lock, stop, ready);
  if (!got) {
    const platform::Error why = ctx.err() ? ctx.err() : platform::ContextCanceled();
    return Fail(Failure(Canceled(), kOpAcquire, why));
  }
  // Taken under the semaphore's lock, right after the predicate saw a free slot.
  sem->free--;
  return Slot(std::move(sem));
}

}  // namespace zul::transport
