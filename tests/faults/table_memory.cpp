// The memory a table costs the reader, measured under ZQ_BondPrice with the allocation
// injector counting (failing nothing): what a host declares is not reserved, and rows the
// list drops (NaN x, repeats of one x) keep the memory held bounded.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "faults/fault_injection.h"
#include "harness/export_table.h"
#include "host_array.hpp"

namespace zelt_faults {
namespace {

struct Priced {
  int32_t status;
  double price;
  Window window;
};

Priced bond_price(SAFEARRAY** curve) {
  static zelt_hardening::Library lib(ZELT_LIBRARY_PATH);
  decltype(&ZQ_BondPrice) fn = nullptr;
  void* symbol = lib.find("ZQ_BondPrice");
  std::memcpy(&fn, &symbol, sizeof fn);
  Priced p{0, 0.0, {}};
  arm_allocations(0, Mode::kOnce);
  p.status = fn(5.0, 0.05, 100.0, 2, curve, &p.price);
  p.window = disarm_allocations();
  return p;
}

// A host declaring 2^31 - 1 rows that holds three: the reader reads three, fails at the
// fourth (-2), and reserves at most 2^20 rows (16 MB) from the declared count, where a
// reservation of the whole count would ask for 32 GB at once.
TEST(TableMemory, DeclaredRowsReserveAtMost16MB) {
  zelt_host::HostArray curve =
      zelt_host::HostArray::table({{1.0, 0.04}, {2.0, 0.045}, {5.0, 0.05}});
  declare_upper_bound(true, std::numeric_limits<int32_t>::max() - 1);
  const Priced p = bond_price(curve.ref());
  declare_upper_bound(false, 0);
  EXPECT_EQ(p.status, ZQ_STATUS_ELEMENT);
  EXPECT_LE(p.window.largest_request, 16 << 20) << "bytes asked for at once";
}

// 300 000 rows the list drops (NaN x), or keeps once (one x repeated): the memory held at
// any time is the list's reservation from the declared count (4.8 MB here) and at most a
// batch of rows besides, and every block is freed.
TEST(TableMemory, RejectedRowsStayBounded) {
  constexpr int kRows = 300000;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const double x : {nan, 1.0}) {
    std::vector<std::pair<double, double>> rows(kRows, {x, 0.05});
    zelt_host::HostArray curve = zelt_host::HostArray::table(rows);
    const Priced p = bond_price(curve.ref());
    EXPECT_EQ(p.status, ZQ_STATUS_OK) << "x " << x;
    EXPECT_LE(p.window.peak_live_bytes, kRows * 16 + 512 * 1024) << "x " << x << ": bytes held";
    EXPECT_EQ(p.window.live_blocks, 0) << "x " << x;
  }
}

}  // namespace
}  // namespace zelt_faults
