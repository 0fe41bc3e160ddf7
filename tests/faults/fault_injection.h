// Faults injected under an export call, for the sweeps in this folder: the k-th allocation
// made through operator new fails (once, or from then on), or the k-th call of the host-array
// operations the library relies on (bounds, element reads and writes) fails. Both count
// only while armed, so the test's own work (building host arrays, reading results back) is
// never disturbed. The binary defines the global operator new and the four host-array
// functions itself; the library, loaded afterwards, resolves them to these definitions.
#pragma once

#include <cstdint>

namespace zelt_faults {

enum class Mode : uint8_t {
  kOnce,        // only the k-th fails (the ones after it succeed again)
  kPersistent,  // the k-th and every later one fail
};

// What an armed window saw.
struct Window {
  int64_t calls = 0;           // allocations (or host-array calls) attempted while armed
  int64_t failed = 0;          // of which were made to fail
  int64_t live_blocks = 0;     // blocks allocated while armed and not yet freed (leaks)
  int64_t largest_request = 0;  // the largest single allocation asked for, in bytes
  int64_t live_bytes = 0;       // bytes of the blocks allocated while armed and not freed
  int64_t peak_live_bytes = 0;  // the most live_bytes reached
};

// Allocation faults: the fail_at-th allocation (1-based) of the window fails as mode says;
// fail_at 0 fails none (the call counted, untouched).
void arm_allocations(int64_t fail_at, Mode mode) noexcept;
Window disarm_allocations() noexcept;

// Host-array faults: the fail_at-th call of SafeArrayGetLBound, SafeArrayGetUBound,
// SafeArrayGetVartype, SafeArrayGetElement or SafeArrayPutElement (counted together)
// returns a failure.
void arm_host_array(int64_t fail_at, Mode mode) noexcept;
Window disarm_host_array() noexcept;

// While set, SafeArrayGetUBound reports this upper bound for every array (a host declaring
// far more rows than it holds); the rows past the real ones then fail to read.
void declare_upper_bound(bool on, int32_t upper) noexcept;

}  // namespace zelt_faults
