// Writes the seed inputs of the fuzz corpus into a directory: for every export its typical
// call, and calls that change one argument to an edge (a NaN, an infinity, a zero or negative
// value, the extreme ints, every way of passing a bad table or grid, a null result pointer).
// scripts/fuzz.sh seeds runs it and merges what adds coverage into fuzz/corpus.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"

namespace {

using Bytes = std::vector<uint8_t>;
using zelt_hardening::Kind;

void put_raw(Bytes& b, uint64_t v, int bytes) {
  for (int k = 0; k < bytes; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
}
Bytes raw_double(double v) {
  Bytes b = {1};
  put_raw(b, zelt_hardening::bits_of(v), 8);
  return b;
}
Bytes raw_int(int32_t v) {
  Bytes b = {1};
  put_raw(b, static_cast<uint32_t>(v), 4);
  return b;
}
// A table of any shape: dims, rows, columns, the two lower bounds; cells left typical.
Bytes shaped_table(uint8_t dims, uint8_t rows, uint8_t columns, int32_t row_from,
                   int32_t column_from) {
  Bytes b = {3, static_cast<uint8_t>(dims - 1), rows, static_cast<uint8_t>(columns - 1)};
  for (int32_t v : {row_from, column_from}) {
    const Bytes i = raw_int(v);
    b.insert(b.end(), i.begin(), i.end());
  }
  return b;
}
Bytes shaped_grid(uint8_t dims, uint16_t rows, uint8_t columns, int32_t row_from,
                  int32_t column_from) {
  Bytes b = {3, static_cast<uint8_t>(dims - 1)};
  put_raw(b, rows, 2);
  b.push_back(columns);
  for (int32_t v : {row_from, column_from}) {
    const Bytes i = raw_int(v);
    b.insert(b.end(), i.begin(), i.end());
  }
  return b;
}

struct Variant {
  std::string name;
  Bytes bytes;
};

std::vector<Variant> variants(const zelt_hardening::Param& p) {
  const double inf = std::numeric_limits<double>::infinity();
  switch (p.kind) {
    case Kind::kDouble:
      return {{"nan", raw_double(std::nan(""))}, {"inf", raw_double(inf)},
              {"minus_inf", raw_double(-inf)},    {"zero", raw_double(0.0)},
              {"minus_one", raw_double(-1.0)},    {"huge", raw_double(1e300)},
              {"denormal", raw_double(std::numeric_limits<double>::denorm_min())}};
    case Kind::kInt:
      return {{"zero", raw_int(0)},
              {"minus_one", raw_int(-1)},
              {"int_max", raw_int(std::numeric_limits<int32_t>::max())},
              {"int_min", raw_int(std::numeric_limits<int32_t>::min())},
              {"ten_thousand", raw_int(10000)},
              {"million", raw_int(1000000)}};
    case Kind::kTable:
      return {{"null_reference", {1}},
              {"no_array", {2}},
              {"one_dimension", shaped_table(1, 4, 1, 0, 0)},
              {"three_dimensions", shaped_table(3, 4, 2, 0, 0)},
              {"no_rows", {5, 0}},
              {"one_row", {5, 1}},
              {"sixty_rows", {5, 60}},
              {"rows_from_one", shaped_table(2, 6, 2, 1, 0)},
              {"rows_from_minus_five", shaped_table(2, 6, 2, -5, 0)},
              {"rows_to_int_max", shaped_table(2, 6, 2, std::numeric_limits<int32_t>::max() - 2, 0)},
              {"columns_from_one", shaped_table(2, 6, 2, 0, 1)},
              {"one_column", shaped_table(2, 6, 1, 0, 0)},
              {"three_columns", shaped_table(2, 6, 3, 0, 0)},
              {"nan_cell", {4, 1, 1, 1, 0, 0, 0, 0, 0, 0xf8, 0x7f}},
              {"unsorted", {4, 2, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}}};
    case Kind::kGrid:
      return {{"null_reference", {1}},
              {"no_array", {2}},
              {"one_dimension", shaped_grid(1, p.rows, 1, 0, 0)},
              {"three_dimensions", shaped_grid(3, static_cast<uint16_t>(p.rows), 5, 0, 0)},
              {"one_row_short", {4, static_cast<uint8_t>((p.rows - 1) & 0xff),
                                 static_cast<uint8_t>((p.rows - 1) >> 8)}},
              {"no_rows", {4, 0, 0}},
              {"large", {4, 0x00, 0x10}},
              {"rows_from_one", shaped_grid(2, static_cast<uint16_t>(p.rows + 1), 5, 1, 0)},
              {"too_few_columns", shaped_grid(2, static_cast<uint16_t>(p.rows), 1, 0, 0)}};
    case Kind::kResult: return {{"null", {15}}};
  }
  return {};
}

bool write(const std::string& path, const Bytes& b) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s directory\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const std::vector<zelt_hardening::Export>& table = zelt_hardening::exports();
  int written = 0;
  for (size_t i = 0; i < table.size(); ++i) {
    const zelt_hardening::Export& e = table[i];
    const uint8_t index = static_cast<uint8_t>(i);
    bool ok = write(dir + "/" + e.name + "-typical", {index});
    ++written;
    for (size_t k = 0; k < e.params.size(); ++k) {
      for (const Variant& v : variants(e.params[k])) {
        Bytes b = {index};
        b.insert(b.end(), k, 0);  // earlier arguments typical
        b.insert(b.end(), v.bytes.begin(), v.bytes.end());
        ok = write(dir + "/" + e.name + "-" + e.params[k].name + "-" + v.name, b) && ok;
        ++written;
      }
    }
    if (!ok) {
      std::fprintf(stderr, "cannot write into %s\n", dir.c_str());
      return 1;
    }
  }
  std::printf("%d seeds written to %s\n", written, dir.c_str());
  return 0;
}
