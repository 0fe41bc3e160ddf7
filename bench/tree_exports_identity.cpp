// Compares the short-rate tree exports of two builds of libzelt bit for bit: a few hundred
// mixed calls (every model, grid, flag and a spread of step counts) through each library,
// printing every call whose status or result differs. Usage:
//   zelt_tree_identity /path/to/reference/libzelt.so /path/to/candidate/libzelt.so
// Exit status 0 when every call agrees. Both libraries read the same clock; run it under
// faketime to pin the valuation date.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host_array.hpp"
#include "zelt.h"

namespace {

// The pointer types come from the declarations in zelt.h, but dlsym checks no types: both
// libraries must have been built with these same signatures.
struct Library {
  decltype(&ZQ_TreeBondOption) bond;
  decltype(&ZQ_TreeSwapOption) swap;
  decltype(&ZQ_TreeCap) cap;
  decltype(&ZQ_BondTreeRateDelta) bond_delta;
  decltype(&ZQ_CapTreeRateDelta) cap_delta;
  decltype(&ZQ_TreeBondDisplay) display;
};

bool open_library(const char* path, Library& l) {
  // RTLD_LOCAL keeps the equal names of the two libraries apart. The handle stays open, so the
  // pointers stored below remain valid for the rest of the run.
  void* h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) {
    std::fprintf(stderr, "cannot open %s: %s\n", path, dlerror());
    return false;
  }
  l.bond = reinterpret_cast<decltype(l.bond)>(dlsym(h, "ZQ_TreeBondOption"));
  l.swap = reinterpret_cast<decltype(l.swap)>(dlsym(h, "ZQ_TreeSwapOption"));
  l.cap = reinterpret_cast<decltype(l.cap)>(dlsym(h, "ZQ_TreeCap"));
  l.bond_delta = reinterpret_cast<decltype(l.bond_delta)>(dlsym(h, "ZQ_BondTreeRateDelta"));
  l.cap_delta = reinterpret_cast<decltype(l.cap_delta)>(dlsym(h, "ZQ_CapTreeRateDelta"));
  l.display = reinterpret_cast<decltype(l.display)>(dlsym(h, "ZQ_TreeBondDisplay"));
  return l.bond && l.swap && l.cap && l.bond_delta && l.cap_delta && l.display;
}

// One call's outcome: its status and every double it wrote.
struct Outcome {
  int32_t status;
  std::vector<double> values;
  // Compares bytes, not numbers: 0.0 and -0.0 differ, while two NaNs with the same bits agree. The
  // empty test keeps a possibly null data() away from memcmp.
  bool operator==(const Outcome& o) const {
    return status == o.status && values.size() == o.values.size() &&
           (values.empty() ||
            std::memcmp(values.data(), o.values.data(), values.size() * sizeof(double)) == 0);
  }
};

zelt_host::HostArray rising_curve() {
  return zelt_host::HostArray::table(
      {{0.1, 0.030}, {0.5, 0.032}, {1.0, 0.035}, {2.0, 0.039}, {5.0, 0.045}, {10.0, 0.050}});
}

std::vector<double> grid_values(zelt_host::HostArray& a, int rows, int columns) {
  std::vector<double> v;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) v.push_back(a.at(r, c));
  }
  return v;
}

// Makes the same 880 calls in the same order whatever they return, so equal positions in two runs
// mean the same call. Each pair of model and step count gives 22: 8 bond options, 4 swap options
// alternating with 4 caps, 2 deltas, 4 displays. Call 300 is 13 * 22 + 14: model 1, 100 steps, the
// swap option with flags 3.
std::vector<Outcome> run(const Library& l) {
  std::vector<Outcome> out;
  const int models[] = {0, 1, 2, 3, 7};
  for (int model : models) {
    for (int steps : {0, 1, 2, 7, 25, 100, 333, 1000}) {
      for (int flags = 0; flags < 8; ++flags) {
        // A newly built curve for each call keeps a library that changed its input array from
        // affecting a later call.
        zelt_host::HostArray curve = rising_curve();
        double price = 0;
        // The bits of flags are call, American and clean strike, and flags moves the terms too: 5
        // gives a European call with a clean strike of 104, expiring at 2.5 years on a 9-year
        // bond.
        const int32_t s = l.bond(5.5 + flags * 0.7, 0.05, 100.0, flags % 3 == 0 ? 1 : 2,
                                 0.5 + 0.4 * flags, 99.0 + flags, flags & 1, (flags >> 1) & 1,
                                 (flags >> 2) & 1, curve.ref(), model == 0 ? 0.01 : 0.2, 0.1,
                                 steps, model, &price);
        out.push_back({s, {price}});
      }
      for (int flags = 0; flags < 4; ++flags) {
        zelt_host::HostArray curve = rising_curve();
        double price = 0;
        // The frequency runs 1, 2, 4, 12. The steps count per year here, and the remainder holds
        // them between 1 and 60: 333 becomes 34, 1000 becomes 41.
        const int32_t s = l.swap(0.5 + flags * 0.5, 4.0 + flags, 0.045, 100.0,
                                 flags == 3 ? 12 : 1 << flags, flags & 1, curve.ref(),
                                 model == 0 ? 0.01 : 0.2, 0.1, 1 + steps % 60, model, &price);
        out.push_back({s, {price}});
        zelt_host::HostArray cap_curve = rising_curve();
        const int32_t c = l.cap(0.25 * flags, 3.0 + flags, 0.04, 100.0, flags == 3 ? 12 : 1 << flags,
                                flags & 1, cap_curve.ref(), model == 0 ? 0.01 : 0.2, 0.1, steps,
                                model, &price);
        out.push_back({c, {price}});
      }
      {
        zelt_host::HostArray curve = rising_curve();
        double delta = 0;
        const int32_t s = l.bond_delta(6.0, 1.0, curve.ref(), 0.01, 0.1, steps, model, &delta);
        out.push_back({s, {delta}});
        zelt_host::HostArray cap_curve = rising_curve();
        const int32_t c = l.cap_delta(0.5, 4.0, 4, cap_curve.ref(), 0.01, 0.1, steps, model, &delta);
        out.push_back({c, {delta}});
      }
      for (int flags = 0; flags < 4; ++flags) {
        zelt_host::HostArray curve = rising_curve();
        zelt_host::HostArray nodes = zelt_host::HostArray::grid(121, 4);
        zelt_host::HostArray step_grid = zelt_host::HostArray::grid(11, 3);
        zelt_host::HostArray branches = zelt_host::HostArray::grid(21, 3);
        const int32_t s = l.display(6.0, 0.05, 100.0, 2, 1.0, 98.0 + flags, flags & 1,
                                    (flags >> 1) & 1, 0, curve.ref(), model == 0 ? 0.01 : 0.2, 0.1,
                                    steps, model, nodes.ref(), step_grid.ref(), branches.ref());
        // One record holds all three grids, 484 + 33 + 63 = 580 doubles, with the node grid first.
        Outcome o{s, grid_values(nodes, 121, 4)};
        for (double v : grid_values(step_grid, 11, 3)) o.values.push_back(v);
        for (double v : grid_values(branches, 21, 3)) o.values.push_back(v);
        out.push_back(o);
      }
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s reference.so candidate.so\n", argv[0]);
    return 2;
  }
  Library reference{}, candidate{};
  // Exit status 2 sets a usage or loading failure apart from 1, which means that calls differed.
  if (!open_library(argv[1], reference) || !open_library(argv[2], candidate)) return 2;
  const std::vector<Outcome> a = run(reference);
  const std::vector<Outcome> b = run(candidate);
  int differ = 0;
  int failed = 0;
  for (size_t k = 0; k < a.size(); ++k) {
    if (a[k].status != 0) ++failed;
    if (a[k] == b[k]) continue;
    ++differ;
    // Only the first value is shown, so a line with equal statuses and equal numbers points to a
    // later value, as in a display grid.
    std::printf("call %zu: status %d vs %d, first value %.17g vs %.17g\n", k, a[k].status,
                b[k].status, a[k].values.empty() ? 0.0 : a[k].values[0],
                b[k].values.empty() ? 0.0 : b[k].values[0]);
  }
  std::printf("%zu calls (%d with a nonzero status), %d differ\n", a.size(), failed, differ);
  return differ == 0 ? 0 : 1;
}
