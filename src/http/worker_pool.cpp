#include "http/worker_pool.h"

#include <utility>

namespace zul::http {

WorkerPool::~WorkerPool() {
  std::unique_lock<std::mutex> lock(mu_);
  stopping_ = true;
  for (Worker* w : idle_) w->wake.notify_one();
  while (!workers_.empty() || !retired_.empty()) {
    joinRetired(lock);
    if (workers_.empty() && retired_.empty()) break;
    // Busy threads retire when their job returns; look again shortly.
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    lock.lock();
    for (Worker* w : idle_) w->wake.notify_one();
  }
}

void WorkerPool::Submit(std::function<void()> job) {
  std::unique_lock<std::mutex> lock(mu_);
  joinRetired(lock);
  if (!idle_.empty()) {
    Worker* w = idle_.back();
    idle_.pop_back();
    w->job = std::move(job);
    // Woken after the lock is released, so that it does not wake only to
    // wait for the lock. It cannot retire meanwhile: it has a job.
    lock.unlock();
    w->wake.notify_one();
    return;
  }
  Worker& w = workers_.emplace_back();
  w.job = std::move(job);
  w.thread = std::thread([this, self = &w] { run(self); });
}

void WorkerPool::run(Worker* self) {
  std::unique_lock<std::mutex> lock(mu_);
  while (true) {
    std::function<void()> job = std::move(self->job);
    self->job = nullptr;
    lock.unlock();
    job();
    job = nullptr;  // whatever it holds is released before the thread waits
    lock.lock();
    if (stopping_) break;
    idle_.push_back(self);
    bool woken = self->wake.wait_for(lock, idle_limit_, [&] { return self->job || stopping_; });
    if (!self->job) {
      // Retiring (idle too long, or the pool stops): no job can arrive now.
      std::erase(idle_, self);
      break;
    }
    (void)woken;
  }
  for (auto it = workers_.begin(); it != workers_.end(); ++it) {
    if (&*it == self) {
      retired_.push_back(std::move(it->thread));
      workers_.erase(it);
      break;
    }
  }
}

void WorkerPool::joinRetired(std::unique_lock<std::mutex>& lock) {
  std::vector<std::thread> done = std::move(retired_);
  retired_.clear();
  lock.unlock();
  for (auto& t : done) t.join();
  lock.lock();
}

}  // namespace zul::http
