// Faults injected under every export, in the manner of SQLite's malloc tests: for each export
// on its typical call (and on the fuzz corpus's seeds), the 1st, 2nd, ... k-th allocation is
// made to fail, once or from then on, until a call runs untouched; likewise the k-th call of
// the host-array operations. Every perturbed call must end in one of two ways:
//   - the unperturbed outcome, bit for bit (the failure was absorbed without loss), or
//   - a failure status with the results as the export promises on failure (contract.h);
// never a crash, a leak (blocks allocated under the call and not freed), a status 0 with any
// other result, or - for a host-array fault - a status 0 at all.
// Each sweep runs in a child process so that a crash is recorded, not fatal: the parent
// restarts the child past the allocation that crashed it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "faults/fault_injection.h"
#include "harness/fuzz_input.h"
#include "harness/contract.h"

namespace zelt_faults {
namespace {

using zelt_hardening::Call;
using zelt_hardening::Export;
using zelt_hardening::Outcome;
using zelt_hardening::Slot;

// How a perturbed call can go wrong.
enum class Fault : int32_t {
  kCrash,                 // the process died under the call (a signal or a sanitizer report)
  kOtherResultAsSuccess,  // status 0, yet results or grids differ from the unperturbed call
  kBrokenFailurePromise,  // a failure status, but results not as promised (contract.h)
  kLeak,                  // blocks allocated under the call were not freed
  kHostFaultAsSuccess,    // a host-array call failed and the export still returned 0
};

const char* name_of(Fault f) {
  switch (f) {
    case Fault::kCrash: return "crash";
    case Fault::kOtherResultAsSuccess: return "other result with status 0";
    case Fault::kBrokenFailurePromise: return "failure status with results not as promised";
    case Fault::kLeak: return "leak";
    case Fault::kHostFaultAsSuccess: return "host-array failure reported as success";
  }
  return "?";
}

// ---- Known failures ----------------------------------------------------------------------
// The (export, fault) pairs known to fail today, each waiting for a fix elsewhere. A pair
// listed here that no longer fails is reported too, so that the line is removed with the fix.
// None today: the short-rate tree's grid and products report every allocation failure.
const std::set<std::pair<std::string, Fault>>& expected_failures() {
  static const std::set<std::pair<std::string, Fault>> known = {};
  return known;
}

// ---- One perturbed call ------------------------------------------------------------------
enum class Injected : uint8_t { kAllocation, kHostArray };

// The export's own call, made with the injector armed only around it.
struct Armed {
  int32_t (*inner)(void*, const Slot*) = nullptr;
  Injected what = Injected::kAllocation;
  int64_t fail_at = 0;
  Mode mode = Mode::kOnce;
  Window seen;
};
Armed armed;

int32_t call_armed(void* symbol, const Slot* slots) {
  if (armed.what == Injected::kAllocation) {
    arm_allocations(armed.fail_at, armed.mode);
  } else {
    arm_host_array(armed.fail_at, armed.mode);
  }
  const int32_t status = armed.inner(symbol, slots);
  armed.seen = armed.what == Injected::kAllocation ? disarm_allocations() : disarm_host_array();
  return status;
}

std::string values(const std::vector<double>& v) {
  std::string s;
  char buf[40];
  for (size_t i = 0; i < v.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%s%.17g", i ? ", " : "", v[i]);
    s += buf;
  }
  return s;
}

// One record the child sends per perturbed call.
struct Record {
  int64_t k;
  int32_t fault;  // a Fault, or kFine, or kUntouched (the last record of a sweep)
  char detail[240];
};
constexpr int32_t kFine = -1;
constexpr int32_t kUntouched = -2;

// The verdict on the call with the fail_at-th operation failing.
Record judge(const Call& c, void* symbol, const Outcome& base, int64_t fail_at) {
  Record r{fail_at, kFine, {}};
  armed.fail_at = fail_at;
  const Outcome o = zelt_hardening::run(c, symbol);
  const Window w = armed.seen;
  const auto fault = [&](Fault f, const std::string& what) {
    r.fault = static_cast<int32_t>(f);
    std::snprintf(r.detail, sizeof r.detail, "%s", what.c_str());
  };
  if (w.failed == 0) {
    r.fault = kUntouched;
    if (!o.same_bits(base)) fault(Fault::kOtherResultAsSuccess, "an untouched call differs");
    return r;
  }
  if (w.live_blocks != 0) {
    fault(Fault::kLeak, std::to_string(w.live_blocks) + " blocks not freed");
  } else if (armed.what == Injected::kHostArray && o.status == 0) {
    fault(Fault::kHostFaultAsSuccess, "status 0; results " + values(o.results) +
                                          ", unperturbed " + values(base.results));
  } else if (o.status == 0 && !o.same_bits(base)) {
    fault(Fault::kOtherResultAsSuccess,
          "results " + values(o.results) + ", unperturbed " + values(base.results));
  } else if (o.status != 0) {
    const std::string v = zelt_hardening::contract_violation(c, o);
    if (!v.empty()) fault(Fault::kBrokenFailurePromise, v);
  }
  return r;
}

constexpr int kPipeBroken = 3;
constexpr int kLimitReached = 4;

// Sweeps k = first, first + 1, ... in this child until a call runs untouched, sending one
// record per call; never returns.
[[noreturn]] void sweep_in_child(int out, const Call& c, void* symbol, const Outcome& base,
                                 int64_t first) {
  constexpr int64_t kLimit = 200000;  // far beyond any export's allocations on these calls
  for (int64_t k = first; k <= kLimit; ++k) {
    const Record r = judge(c, symbol, base, k);
    if (write(out, &r, sizeof r) != static_cast<ssize_t>(sizeof r)) _exit(kPipeBroken);
    if (r.fault == kUntouched) _exit(0);
  }
  _exit(kLimitReached);
}

// The faults seen over the whole sweep of one call: fault -> the first case, described.
using Seen = std::map<Fault, std::string>;

void sweep(const Call& c, void* symbol, Injected what, Mode mode, const std::string& label,
           Seen& seen) {
  armed.what = what;
  armed.mode = mode;
  armed.fail_at = 0;
  const Outcome base = zelt_hardening::run(c, symbol);  // armed, failing nothing
  const char* how = what == Injected::kAllocation
                        ? (mode == Mode::kOnce ? "allocation" : "allocations from")
                        : (mode == Mode::kOnce ? "host-array call" : "host-array calls from");
  int64_t first = 1;
  for (;;) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      sweep_in_child(fds[1], c, symbol, base, first);
    }
    close(fds[1]);
    Record r{};
    int64_t last = first - 1;
    bool finished = false;
    while (read(fds[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r)) {
      last = r.k;
      if (r.fault >= 0) {
        seen.emplace(static_cast<Fault>(r.fault),
                     label + ", " + how + " " + std::to_string(r.k) + " failing: " + r.detail);
      }
      finished |= r.fault == kUntouched;
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (finished) return;
    const bool own_exit = WIFEXITED(status) && (WEXITSTATUS(status) == kPipeBroken ||
                                                WEXITSTATUS(status) == kLimitReached);
    ASSERT_FALSE(own_exit) << label << ": the sweep stopped at " << how << " " << last + 1
                           << " (exit status " << WEXITSTATUS(status) << ")";
    // A signal, or a sanitizer's report ending the process: the call under way crashed.
    const std::string end = WIFSIGNALED(status)
                                ? "signal " + std::to_string(WTERMSIG(status))
                                : "exit status " + std::to_string(WEXITSTATUS(status));
    seen.emplace(Fault::kCrash,
                 label + ", " + how + " " + std::to_string(last + 1) + " failing: " + end);
    first = last + 2;  // go on past the call that crashed
  }
}

// Compares what was seen with the known failures of the export.
void expect_as_known(const std::string& name, const Seen& seen) {
  if (std::getenv("ZELT_FAULTS_VERBOSE") != nullptr) {
    for (const auto& [fault, example] : seen) {
      std::printf("%s: %s\n  first case: %s\n", name.c_str(), name_of(fault), example.c_str());
    }
  }
  for (const auto& [fault, example] : seen) {
    EXPECT_TRUE(expected_failures().count({name, fault}) != 0)
        << name << ": " << name_of(fault) << "\n  first case: " << example;
  }
  for (const auto& [known_name, fault] : expected_failures()) {
    if (known_name != name) continue;
    EXPECT_TRUE(seen.count(fault) != 0)
        << name << " no longer shows \"" << name_of(fault)
        << "\": remove it from expected_failures()";
  }
}

// A copy of the export's row whose call arms the injector around the export itself.
struct ArmedRow {
  explicit ArmedRow(const Export& e) : row(e) {
    armed.inner = e.call;
    row.call = &call_armed;
  }
  Export row;
};

class FaultSweep : public ::testing::TestWithParam<size_t> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(lib.loaded()) << lib.error();
    symbol = lib.find(zelt_hardening::exports()[GetParam()].name);
    if (symbol == nullptr) GTEST_SKIP() << "not in the library";
  }
  zelt_hardening::Library lib{ZELT_LIBRARY_PATH};
  void* symbol = nullptr;
};

TEST_P(FaultSweep, TypicalCall) {
  const Export& e = zelt_hardening::exports()[GetParam()];
  const ArmedRow armed_row(e);
  const Call c = zelt_hardening::typical_call(armed_row.row);
  Seen seen;
  for (Injected what : {Injected::kAllocation, Injected::kHostArray}) {
    for (Mode mode : {Mode::kOnce, Mode::kPersistent}) {
      sweep(c, symbol, what, mode, "typical call", seen);
    }
  }
  expect_as_known(e.name, seen);
}

// Every seed of the fuzz corpus for this export (one argument at a time at an edge), with
// each allocation failing in turn, once and from then on.
TEST_P(FaultSweep, CorpusSeeds) {
  const Export& e = zelt_hardening::exports()[GetParam()];
  const ArmedRow armed_row(e);
  Seen seen;
  for (size_t k = 0; k < e.params.size(); ++k) {
    for (const zelt_fuzz::Variant& v : zelt_fuzz::seed_variants(e.params[k])) {
      const zelt_fuzz::Bytes input = zelt_fuzz::seed_input(GetParam(), k, v);
      Call c = zelt_fuzz::decode(input.data(), input.size());
      zelt_fuzz::fold_step_counts(c);
      c.target = &armed_row.row;
      for (Mode mode : {Mode::kOnce, Mode::kPersistent}) {
        sweep(c, symbol, Injected::kAllocation, mode,
              std::string("seed ") + e.params[k].name + "/" + v.name, seen);
      }
    }
  }
  expect_as_known(e.name, seen);
}

INSTANTIATE_TEST_SUITE_P(AllExports, FaultSweep,
                         ::testing::Range<size_t>(0, zelt_hardening::exports().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return std::string(zelt_hardening::exports()[info.param].name);
                         });

}  // namespace
}  // namespace zelt_faults
