// Internal: threads for request handlers. A job never waits for another:
// it goes to an idle thread or to a new one. Threads idle for a while
// retire, so the pool grows with the requests in flight and shrinks after.
#ifndef ZUL_HTTP_WORKER_POOL_H_
#define ZUL_HTTP_WORKER_POOL_H_

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace zul::http {

class WorkerPool {
 public:
  explicit WorkerPool(std::chrono::milliseconds idle_limit = std::chrono::seconds(10))
      : idle_limit_(idle_limit) {}
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  // Waits for every job, then for every thread.
  ~WorkerPool();

  void Submit(std::function<void()> job);

 private:
  struct Worker {
    std::thread thread;
    std::condition_variable wake;
    std::function<void()> job;
  };

  void run(Worker* self);
  void joinRetired(std::unique_lock<std::mutex>& lock);

  const std::chrono::milliseconds idle_limit_;
  std::mutex mu_;
  std::list<Worker> workers_;         // every live thread
  std::vector<Worker*> idle_;         // waiting for a job, most recent last
  std::vector<std::thread> retired_;  // finished threads not yet joined
  bool stopping_ = false;
};

}  // namespace zul::http

#endif  // ZUL_HTTP_WORKER_POOL_H_
