// Row-parallel loops of the risk searches: the work between two engine batches (the steps of
// every unfinished row) runs on the engine's thread count, so that it does not become the
// serial part of an all-core solve.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace zelt_risk {

// Runs body(begin, end) over [0, n) in contiguous chunks on up to `threads` threads; small
// ranges stay on the calling thread, where the cost of starting threads would dominate.
template <typename Body>
void parallel_for(size_t n, int32_t threads, const Body& body) {
  constexpr size_t kPerThread = 8192;
  const size_t t = std::min<size_t>(threads, (n + kPerThread - 1) / kPerThread);
  if (t <= 1) {
    body(size_t{0}, n);
    return;
  }
  std::vector<std::thread> pool;
  pool.reserve(t - 1);
  const size_t chunk = (n + t - 1) / t;
  for (size_t k = 1; k < t; ++k)
    pool.emplace_back([&, k] { body(std::min(n, k * chunk), std::min(n, (k + 1) * chunk)); });
  body(0, std::min(n, chunk));
  for (std::thread& th : pool) th.join();
}

// The thread count of a call: the options' (0: every core).
inline int32_t thread_count(int32_t threads) {
  return threads > 0 ? threads
                     : static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace zelt_risk
