// Prices every case through libzelt's exports, as of the machine's clock (the tests pin it
// with faketime), and prints one line per case: its index, status and results as hex bits;
// then one line per display function's typical call with every grid cell.
// Usage: zelt_export_runner LIBZELT BOOK
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "cases.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zelt_export_runner LIBZELT BOOK\n");
    return 2;
  }
  void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  std::vector<zelt_engine_test::Case> cases = zelt_engine_test::catalog_cases();
  for (const zelt_engine_test::Case& c : zelt_engine_test::book_cases(argv[2])) cases.push_back(c);
  for (size_t i = 0; i < cases.size(); ++i) {
    void* symbol = dlsym(lib, cases[i].f->export_name.c_str());
    if (symbol == nullptr) {
      std::fprintf(stderr, "missing %s\n", cases[i].f->export_name.c_str());
      return 1;
    }
    const zelt_engine_test::Outcome o = zelt_engine_test::call_export(symbol, cases[i]);
    std::printf("%zu %d", i, o.status);
    for (double r : o.results) std::printf(" %s", zelt_engine_test::hex_bits(r).c_str());
    std::printf("\n");
  }
  // The display functions' typical calls: one line each, "display NAME STATUS" and every
  // cell of every grid.
  for (const zelt::engine::Function& f : zelt::engine::catalog()) {
    if (!f.display) continue;
    const zelt_engine_test::DisplayOutcome o =
        zelt_engine_test::call_export_display(dlsym(lib, f.export_name.c_str()), f);
    std::printf("display %s %d", f.name.c_str(), o.status);
    for (const std::vector<double>& grid : o.grids) {
      for (double v : grid) std::printf(" %s", zelt_engine_test::hex_bits(v).c_str());
    }
    std::printf("\n");
  }
  return 0;
}
