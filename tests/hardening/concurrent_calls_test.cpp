// Every export called from 16 threads at once on a table of inputs gives, bit for bit, what it
// gives on one thread. The library keeps no state between calls, so any difference is a data
// race or a read of memory the call does not own. Run under ThreadSanitizer by
// scripts/ci-hardening.sh (build-tsan); in the ordinary and sanitizer builds it still checks
// the results.
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "harness/contract.h"
#include "harness/host_call.h"

namespace zelt_hardening {
namespace {

constexpr int kThreads = 16;
constexpr int kRounds = 8;  // each thread makes every call this many times

struct Case {
  Call call;
  void* symbol;
  Outcome expected;
};

// The typical call and, for each parameter, a variant that takes another path: a flag
// flipped, a kind or count one further, each table missing or of one row, each grid one row
// short. Failing calls are cases too: their status and untouched results must not vary either.
std::vector<Call> calls_for(const Export& e) {
  const Call typical = typical_call(e);
  std::vector<Call> calls = {typical};
  for (size_t k = 0; k < e.params.size(); ++k) {
    const Param& p = e.params[k];
    auto variant = [&](auto&& change) {
      Call c = typical;
      change(c.args[k]);
      calls.push_back(std::move(c));
    };
    if (p.kind == Kind::kInt) {
      variant([&](Arg& a) { a.integer = p.integer == 1 ? 0 : p.integer + 1; });
      if (std::string(p.name) == "model") {
        for (int32_t m : {2, 3}) variant([&](Arg& a) { a.integer = m; });
      }
    }
    if (p.kind == Kind::kTable) {
      variant([](Arg& a) { a.array = ArrayArg::none(ArrayArg::kNullReference); });
      variant([&](Arg& a) { a.array = ArrayArg::table({default_table(p.table).front()}); });
    }
    if (p.kind == Kind::kGrid) {
      variant([&](Arg& a) { a.array = ArrayArg::grid(p.rows - 1, p.columns); });
    }
  }
  return calls;
}

int local_day() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_year * 400 + local.tm_yday;
}

TEST(ConcurrentCalls, SixteenThreadsMatchOneThreadBitForBit) {
  Library lib(ZELT_LIBRARY_PATH);
  ASSERT_TRUE(lib.loaded()) << lib.error();
  // The interest-rate exports price as of today: a run across midnight is not comparable.
  const int day = local_day();

  std::vector<Case> cases;
  std::string missing;
  for (const Available& a : available_exports(lib, missing)) {
    for (Call& c : calls_for(*a.row)) {
      Outcome expected = run(c, a.symbol);
      EXPECT_EQ(contract_violation(c, expected), "") << describe(c);
      cases.push_back({std::move(c), a.symbol, std::move(expected)});
    }
  }
  if (!missing.empty()) std::printf("not in the library, skipped:%s\n", missing.c_str());
  ASSERT_FALSE(cases.empty());

  std::mutex report_mutex;
  std::vector<std::string> differences;
  std::atomic<int> waiting{kThreads};
  auto worker = [&](int t) {
    waiting.fetch_sub(1);
    while (waiting.load() > 0) std::this_thread::yield();  // start together
    const size_t n = cases.size();
    for (int round = 0; round < kRounds; ++round) {
      for (size_t i = 0; i < n; ++i) {
        // Each thread walks the cases from its own offset, so different exports overlap.
        const Case& c = cases[(i + static_cast<size_t>(t) * n / kThreads) % n];
        const Outcome got = run(c.call, c.symbol);
        if (!got.same_bits(c.expected)) {
          std::lock_guard<std::mutex> lock(report_mutex);
          differences.push_back("thread " + std::to_string(t) + ": " + describe(c.call));
        }
      }
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(worker, t);
  for (std::thread& th : threads) th.join();

  if (local_day() != day) GTEST_SKIP() << "the local date changed during the run";
  EXPECT_TRUE(differences.empty())
      << differences.size() << " calls differed, first: " << differences.front();
  std::printf("%zu cases x %d rounds on %d threads\n", cases.size(), kRounds, kThreads);
}

}  // namespace
}  // namespace zelt_hardening
