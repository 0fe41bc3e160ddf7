// Allocation failure in the short-rate tree products, in the manner of SQLite's
// malloc tests: for each product on a typical call, the first, second, ... k-th allocation
// made by operator new fails in turn until a call runs without reaching the k-th. Each
// perturbed call must give the unperturbed result bit for bit or a failure status with
// price 0.0: never a crash, and never a different price with status 0. Leaks show under
// AddressSanitizer, which runs this binary too.
//
// Built as its own test binary: it replaces the global operator new, armed only inside a
// sweep.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <vector>

#include "frame/calendar.h"
#include "frame/display_grid.h"
#include "frame/point_list.h"
#include "safearray/host_array.hpp"
#include "tree/tree_bond_display.h"
#include "tree/tree_bond_option.h"
#include "tree/tree_cap.h"
#include "tree/tree_rate_delta.h"
#include "tree/tree_swap_option.h"

namespace {

long countdown = 0;  // 0: disarmed; k > 0: the k-th allocation from now fails
bool fired = false;

void* allocate(std::size_t n) {
  if (countdown > 0 && --countdown == 0) {
    fired = true;
    throw std::bad_alloc();
  }
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

const int kToday = zelt::to_day_number(15, 3, 2024);

zelt::PointList rising_curve() {  // x in years, as the exports read it
  zelt::PointList c;
  const double points[][2] = {{0.1, 0.030}, {0.5, 0.032}, {1.0, 0.035},
                              {2.0, 0.039}, {5.0, 0.045}, {10.0, 0.050}};
  for (const auto& p : points) c.insert(p[0], p[1]);
  return c;
}

struct Product {
  const char* name;
  std::function<zelt::RatePrice()> call;  // builds its own inputs, so they fail too
};

// Sweeps k = 1, 2, ... until a call no longer reaches its k-th allocation.
void sweep(const Product& p) {
  const zelt::RatePrice clean = p.call();
  ASSERT_EQ(clean.status, 0) << p.name;
  int failures = 0;
  for (long k = 1;; ++k) {
    fired = false;
    countdown = k;
    zelt::RatePrice r{};
    try {
      r = p.call();
    } catch (const std::bad_alloc&) {
      countdown = 0;
      ADD_FAILURE() << p.name << ": allocation " << k << " failed and the failure escaped";
      continue;
    }
    countdown = 0;
    if (!fired) break;
    ++failures;
    if (r.status == 0) {
      EXPECT_EQ(std::memcmp(&r.value, &clean.value, sizeof(double)), 0)
          << p.name << ": allocation " << k << " failed, status 0, value " << r.value << " against "
          << clean.value;
    } else {
      EXPECT_EQ(r.value, 0.0) << p.name << ": allocation " << k << ", status " << r.status;
    }
  }
  EXPECT_GT(failures, 3) << p.name;  // the sweep reached the call's allocations
}

TEST(TreeAllocationFailure, EveryAllocationOfEveryProduct) {
  // The display's grids are the host's, made once outside the sweep.
  zelt_host::HostArray nodes = zelt_host::HostArray::grid(121, 4);
  zelt_host::HostArray steps = zelt_host::HostArray::grid(11, 3);
  zelt_host::HostArray branches = zelt_host::HostArray::grid(21, 3);
  const Product products[] = {
      {"bond option, normal",
       [] {
         zelt::PointList c = rising_curve();
         return zelt::tree_bond_option_price(kToday, 6.0, 0.05, 100.0, 2, 1.0, 99.0, true, false,
                                             false, c, 0.01, 0.1, 20, 0);
       }},
      {"American bond put, clean, model 3",
       [] {
         zelt::PointList c = rising_curve();
         return zelt::tree_bond_option_price(kToday, 6.0, 0.05, 100.0, 2, 1.0, 99.0, false, true,
                                             true, c, 0.01, 0.1, 15, 3);
       }},
      {"bond option, lognormal",
       [] {
         zelt::PointList c = rising_curve();
         return zelt::tree_bond_option_price(kToday, 6.0, 0.05, 100.0, 2, 1.0, 99.0, true, false,
                                             false, c, 0.2, 0.1, 20, 1);
       }},
      {"swap option, table model",
       [] {
         zelt::PointList c = rising_curve();
         return zelt::tree_swap_option_price(kToday, 1.0, 5.0, 0.045, 100.0, 2, true, 0.2, 0.1, 12,
                                             2, c);
       }},
      {"floor, normal",
       [] {
         zelt::PointList c = rising_curve();
         return zelt::tree_cap_price(kToday, 0.25, 3.0, 0.04, 100.0, 4, true, 0.01, 0.1, 20, 0, c);
       }},
      {"bond tree rate delta, lognormal",
       [] {
         zelt::PointList c = rising_curve();
         return zelt::bond_tree_rate_delta(kToday, 6.0, 1.0, 0.2, 0.1, 20, 1, c);
       }},
      {"cap tree rate delta",
       [] {
         zelt::PointList c = rising_curve();
         return zelt::cap_tree_rate_delta(kToday, 0.25, 3.0, 4, 0.01, 0.1, 20, 0, c);
       }},
      {"display",
       [&] {
         zelt::PointList c = rising_curve();
         nodes.put(0, 0, 0.0);
         zelt::HostGrids<3> grids(nodes.ref(), steps.ref(), branches.ref());
         const int s = zelt::tree_bond_display(kToday, 6.0, 0.05, 100.0, 2, 1.0, 99.0, true, true,
                                               false, c, 0.01, 0.1, 10, 0, grids);
         return zelt::RatePrice{s, s == 0 ? nodes.at(0, 0) : 0.0};
       }},
  };
  for (const Product& p : products) sweep(p);
}

}  // namespace
