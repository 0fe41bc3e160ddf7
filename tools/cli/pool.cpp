/*
 * Shares out one job's indices through an atomic counter, so each index is taken once. Starting a
 * job raises a generation number, which tells sleeping workers that it is new. The caller drains
 * too, then waits until every worker has checked out, so none still uses the task pointer when run
 * returns.
 */
#include "pool.h"

namespace zelt_cli {

Pool::Pool(unsigned threads) {
  for (unsigned t = 1; t < threads; ++t) workers_.emplace_back([this] { work(); });
}

Pool::~Pool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  start_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void Pool::drain() {
  for (size_t i = next_++; i < tasks_; i = next_++) (*task_)(i);
}

void Pool::run(size_t tasks, const std::function<void(size_t)>& task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    task_ = &task;
    tasks_ = tasks;
    next_ = 0;
    active_ = workers_.size();
    ++generation_;
  }
  start_.notify_all();
  drain();
  std::unique_lock<std::mutex> lock(mutex_);
  finished_.wait(lock, [this] { return active_ == 0; });
  task_ = nullptr;
}

void Pool::work() {
  uint64_t seen = 0;
  while (true) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      start_.wait(lock, [&] { return stop_ || generation_ != seen; });
      if (stop_) return;
      seen = generation_;
    }
    drain();
    std::lock_guard<std::mutex> lock(mutex_);
    if (--active_ == 0) finished_.notify_all();
  }
}

}  // namespace zelt_cli
