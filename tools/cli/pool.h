// A fixed set of threads that run the tasks of one job at a time; the caller takes part.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zelt_cli {

class Pool {
 public:
  explicit Pool(unsigned threads);  // threads >= 1, the caller counted
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  // Calls task(i) for i in [0, tasks) on every thread; returns when all have run.
  void run(size_t tasks, const std::function<void(size_t)>& task);
  unsigned threads() const { return static_cast<unsigned>(workers_.size()) + 1; }

 private:
  void drain();
  void work();
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable start_, finished_;
  const std::function<void(size_t)>* task_ = nullptr;
  size_t tasks_ = 0;
  std::atomic<size_t> next_{0};
  size_t active_ = 0;
  uint64_t generation_ = 0;
  bool stop_ = false;
};

}  // namespace zelt_cli
