// The injectors of fault_injection.h. Single-threaded by design: the sweeps make one call at
// a time, so plain counters suffice.
#include "faults/fault_injection.h"

#include <dlfcn.h>
#include <malloc.h>

#include <cstddef>
#include <cstdlib>
#include <new>

#include "safearray.h"

namespace zelt_faults {
namespace {

// Counts the attempts made while armed and decides which of them fail. The same logic serves
// allocations and host-array calls; the callers of fails() carry out the actual failure.
struct Injector {
  bool armed = false;
  int64_t fail_at = 0;
  Mode mode = Mode::kOnce;
  Window window;

  // Counts one attempt; true when this one is to fail.
  bool fails() noexcept {
    if (!armed) return false;
    const int64_t n = ++window.calls;
    // With fail_at 3, kOnce fails attempt 3 alone, while kPersistent fails 3, 4, 5 and so on. With
    // fail_at 0 nothing fails, but attempts are still counted.
    const bool fail = fail_at > 0 && (mode == Mode::kOnce ? n == fail_at : n >= fail_at);
    window.failed += fail;
    return fail;
  }
  void arm(int64_t at, Mode m) noexcept {
    // Each arming starts from zeroed counts, so the attempt numbers and live totals of one window
    // never carry into the next.
    window = Window{};
    fail_at = at;
    mode = m;
    armed = true;
  }
  Window disarm() noexcept {
    armed = false;
    return window;
  }
};

// Two independent injectors: arming one neither counts nor fails the operations of the other.
Injector allocations;
Injector host_array;

bool upper_bound_declared = false;
int32_t declared_upper = 0;

// Common path of every operator new below; returns null on an injected or a real failure and
// leaves it to the caller to throw.
void* allocate(std::size_t n, std::size_t alignment) noexcept {
  // Recorded before the fault decision, so a request that is made to fail still shows in
  // largest_request.
  if (allocations.armed && static_cast<int64_t>(n) > allocations.window.largest_request) {
    allocations.window.largest_request = static_cast<int64_t>(n);
  }
  if (allocations.fails()) return nullptr;
  void* p = nullptr;
  if (alignment <= alignof(std::max_align_t)) {
    // A zero-byte request is raised to one byte because operator new must return a non-null
    // pointer on success, while malloc(0) may return null, which would look like a failure.
    p = std::malloc(n == 0 ? 1 : n);
  } else if (posix_memalign(&p, alignment, n == 0 ? 1 : n) != 0) {
    // posix_memalign need not leave p null when it fails, so it is reset for the null test that
    // follows.
    p = nullptr;
  }
  if (p != nullptr && allocations.armed) {
    Window& w = allocations.window;
    ++w.live_blocks;
    // The block's usable size is counted, not n, because release() gets only the pointer and can
    // read the same figure back. The byte totals may therefore exceed what was requested.
    w.live_bytes += static_cast<int64_t>(malloc_usable_size(p));
    if (w.live_bytes > w.peak_live_bytes) w.peak_live_bytes = w.live_bytes;
  }
  return p;
}

void release(void* p) noexcept {
  if (p == nullptr) return;
  if (allocations.armed) {
    // The size must be read before the block is freed. Nothing is subtracted while disarmed, so
    // blocks freed after disarming do not alter the window already returned.
    --allocations.window.live_blocks;
    allocations.window.live_bytes -= static_cast<int64_t>(malloc_usable_size(p));
  }
  std::free(p);
}

void* allocate_or_throw(std::size_t n, std::size_t alignment) {
  void* p = allocate(n, alignment);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

// The platform's own host-array functions, found past this binary's definitions.
template <typename F>
F next_definition(const char* name) {
  // RTLD_NEXT starts the search after the object holding this code. An ordinary lookup could find
  // the wrapper below, which would then call itself without end.
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

void arm_allocations(int64_t fail_at, Mode mode) noexcept { allocations.arm(fail_at, mode); }
Window disarm_allocations() noexcept { return allocations.disarm(); }
void arm_host_array(int64_t fail_at, Mode mode) noexcept { host_array.arm(fail_at, mode); }
Window disarm_host_array() noexcept { return host_array.disarm(); }
// Independent of arming: the declared bound holds until it is switched off, and it neither counts
// as a call nor as a failure.
void declare_upper_bound(bool on, int32_t upper) noexcept {
  upper_bound_declared = on;
  declared_upper = upper;
}

}  // namespace zelt_faults

// ---- The global allocation functions -------------------------------------------------------
// A block freed while armed that was allocated before arming would count as a negative
// leak; the sweeps arm only around an export call, which frees nothing it did not allocate.
using zelt_faults::allocate;
using zelt_faults::allocate_or_throw;
using zelt_faults::release;
// Equal to the threshold in allocate(), so the forms without an explicit alignment go to malloc.
constexpr std::size_t kPlain = alignof(std::max_align_t);

// The throwing, nothrow, array and aligned forms are replaced together, so that whichever one the
// library uses is counted and can be made to fail.
void* operator new(std::size_t n) { return allocate_or_throw(n, kPlain); }
void* operator new[](std::size_t n) { return allocate_or_throw(n, kPlain); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n, kPlain); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n, kPlain); }
void* operator new(std::size_t n, std::align_val_t a) {
  return allocate_or_throw(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a) {
  return allocate_or_throw(n, static_cast<std::size_t>(a));
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(n, static_cast<std::size_t>(a));
}
// Size and alignment arguments are ignored throughout: free() accepts blocks from both malloc and
// posix_memalign, so one release() serves every form.
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }

// ---- The host-array functions the library calls -----------------------------------------
// Each forwards to the stand-in library unless this call is the one to fail.
extern "C" {

int32_t SafeArrayGetLBound(SAFEARRAY* a, uint32_t dim, int32_t* bound) {
  // The static keeps the looked-up address, so dlsym runs only on the first call of each wrapper.
  static const auto next = zelt_faults::next_definition<int32_t (*)(SAFEARRAY*, uint32_t, int32_t*)>(
      "SafeArrayGetLBound");
  // An injected failure returns before the real function is reached, so bound keeps whatever the
  // caller had in it.
  if (zelt_faults::host_array.fails()) return SAFEARRAY_E_DIMENSION;
  return next(a, dim, bound);
}

int32_t SafeArrayGetUBound(SAFEARRAY* a, uint32_t dim, int32_t* bound) {
  static const auto next = zelt_faults::next_definition<int32_t (*)(SAFEARRAY*, uint32_t, int32_t*)>(
      "SafeArrayGetUBound");
  if (zelt_faults::host_array.fails()) return SAFEARRAY_E_DIMENSION;
  const int32_t status = next(a, dim, bound);
  // The real call runs first and its failure is passed on unchanged; only a successful answer is
  // replaced. With 1000 declared, an array whose real upper bound is 4 reports 1000, in whichever
  // dimension is asked for.
  if (status >= 0 && zelt_faults::upper_bound_declared) *bound = zelt_faults::declared_upper;
  return status;
}

int32_t SafeArrayGetVartype(SAFEARRAY* a, uint16_t* vt) {
  static const auto next =
      zelt_faults::next_definition<int32_t (*)(SAFEARRAY*, uint16_t*)>("SafeArrayGetVartype");
  if (zelt_faults::host_array.fails()) return SAFEARRAY_E_NULL;
  return next(a, vt);
}

int32_t SafeArrayGetElement(SAFEARRAY* a, const int32_t* indices, void* out) {
  static const auto next =
      zelt_faults::next_definition<int32_t (*)(SAFEARRAY*, const int32_t*, void*)>(
          "SafeArrayGetElement");
  // The count is shared by all five wrappers: after one call each for lower bound, upper bound and
  // type, fail_at 4 hits the first element read.
  if (zelt_faults::host_array.fails()) return SAFEARRAY_E_INDEX;
  return next(a, indices, out);
}

int32_t SafeArrayPutElement(SAFEARRAY* a, const int32_t* indices, const void* in) {
  static const auto next =
      zelt_faults::next_definition<int32_t (*)(SAFEARRAY*, const int32_t*, const void*)>(
          "SafeArrayPutElement");
  // A refused write never reaches the array, so the element keeps its earlier value.
  if (zelt_faults::host_array.fails()) return SAFEARRAY_E_INDEX;
  return next(a, indices, in);
}

}  // extern "C"
