// The fuzz input format: bytes that choose one export and every one of its arguments. The
// harness decodes an input into a call; the seed writer encodes calls into the corpus.
//
//   input     := export-byte argument*        (the export is byte % 24, the table's order)
//   argument  := one tag byte, then its payload; an input that ends early leaves every
//                remaining argument at its typical value
//
//   double  tag % 8: 1 raw 8 bytes (any bit pattern: NaN payloads, infinities, denormals)
//                    2 special[(tag / 8) % n]   3 typical * int8 / 16   4 int16 / 64
//                    5 typical's bit pattern + int8 (its neighbours)    else typical
//   int     tag % 4: 1 raw 4 bytes   2 special[(tag / 4) % n]   3 tag / 4 - 16   else typical
//   result  tag % 16 == 15: a null pointer, else a valid one
//   table   tag % 8: 1 null reference   2 reference to no array
//                    3 any shape: dims byte (1 + b % 3), rows byte (b % 61), columns byte
//                      (1 + b % 3), lower bounds as two ints, then each cell as a double
//                      around the typical table's pattern
//                    4 the typical table with one cell: row byte, column byte, double
//                    5 the typical pattern with rows byte (b % 61) rows      else typical
//   grid    tag % 8: 1 null reference   2 reference to no array
//                    3 any shape: dims byte, rows as 2 bytes (% 4097), columns byte (% 6),
//                      lower bounds as two ints
//                    4 the typical columns with rows as 2 bytes (% 4097)      else typical
//
// The format is the corpus's: change it only with the corpus regenerated (scripts/fuzz.sh seeds).
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "harness/host_call.h"

namespace zelt_fuzz {

using namespace zelt_hardening;

constexpr uint32_t kMaxTableRows = 60;
constexpr uint32_t kMaxGridRows = 4096;

// Doubles that sit on the formulas' edges; 32 of them, so that every one has a tag.
inline const std::vector<double>& special_doubles() {
  static const std::vector<double> v = {0.0,
                                        -0.0,
                                        1.0,
                                        -1.0,
                                        std::numeric_limits<double>::quiet_NaN(),
                                        -std::numeric_limits<double>::quiet_NaN(),
                                        std::numeric_limits<double>::infinity(),
                                        -std::numeric_limits<double>::infinity(),
                                        std::numeric_limits<double>::denorm_min(),
                                        -std::numeric_limits<double>::denorm_min(),
                                        std::numeric_limits<double>::min(),
                                        std::numeric_limits<double>::max(),
                                        -std::numeric_limits<double>::max(),
                                        std::numeric_limits<double>::epsilon(),
                                        1e-300,
                                        1e300,
                                        1e-12,
                                        1e-6,
                                        5e-5,
                                        1e-4,
                                        0.5,
                                        2.0,
                                        1e6,
                                        1e9,
                                        1e15,
                                        365.0,
                                        0.0027397260273972603,
                                        700.0,
                                        710.0,
                                        -700.0,
                                        100.0,
                                        1e5};
  return v;
}

// Ints that sit on the counts', kinds' and flags' edges (at most 64, one tag each).
inline const std::vector<int32_t>& special_ints() {
  static const std::vector<int32_t> v = {0,
                                         1,
                                         -1,
                                         2,
                                         3,
                                         4,
                                         5,
                                         6,
                                         7,
                                         8,
                                         9,
                                         10,
                                         11,
                                         12,
                                         13,
                                         14,
                                         20,
                                         21,
                                         24,
                                         25,
                                         100,
                                         365,
                                         366,
                                         1000,
                                         10000,
                                         100000,
                                         100001,
                                         1 << 20,
                                         1 << 30,
                                         std::numeric_limits<int32_t>::max(),
                                         std::numeric_limits<int32_t>::max() - 1,
                                         std::numeric_limits<int32_t>::min(),
                                         std::numeric_limits<int32_t>::min() + 1,
                                         -2,
                                         -1000,
                                         46341,
                                         65536};
  return v;
}

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint64_t raw(int bytes) {
    uint64_t v = 0;
    for (int k = 0; k < bytes; ++k) v |= static_cast<uint64_t>(byte()) << (8 * k);
    return v;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

inline double decode_double(Reader& in, double typical) {
  const uint8_t tag = in.byte();
  switch (tag % 8) {
    case 1: return clear_of_mark(from_bits(in.raw(8)));
    case 2: return special_doubles()[(tag / 8) % special_doubles().size()];
    case 3: return typical * static_cast<int8_t>(in.byte()) / 16.0;
    case 4: return static_cast<int16_t>(in.raw(2)) / 64.0;
    case 5:
      return clear_of_mark(
          from_bits(bits_of(typical) + static_cast<uint64_t>(static_cast<int8_t>(in.byte()))));
    default: return typical;
  }
}

inline int32_t decode_int(Reader& in, int32_t typical) {
  const uint8_t tag = in.byte();
  switch (tag % 4) {
    case 1: return static_cast<int32_t>(static_cast<uint32_t>(in.raw(4)));
    case 2: return special_ints()[(tag / 4) % special_ints().size()];
    case 3: return tag / 4 - 16;
    default: return typical;
  }
}

// Row r, column c of the typical table's pattern, continued past its last row.
inline double pattern_cell(TableId id, const std::vector<std::pair<double, double>>& typical,
                           uint32_t r, uint32_t c) {
  if (r < typical.size()) return c == 0 ? typical[r].first : typical[r].second;
  if (id == TableId::kDividends) return c == 0 ? 0.1 * (r + 1) : 0.5;
  return c == 0 ? 0.25 * (r + 1) : 0.04 + 0.0005 * r;
}

// An array of 1 to 3 dimensions without its cells: rows, then columns, then two elements from
// 0; the lower bounds of the first two are read next, as two ints.
inline ArrayArg shaped_array(Reader& in, uint32_t dims, uint32_t rows, uint32_t columns) {
  const int32_t row_from = decode_int(in, 0);
  const int32_t column_from = decode_int(in, 0);
  ArrayArg a;
  a.bounds.push_back({rows, row_from});
  if (dims >= 2) a.bounds.push_back({columns, column_from});
  if (dims == 3) a.bounds.push_back({2, 0});
  return a;
}

inline ArrayArg decode_table(Reader& in, TableId id) {
  const std::vector<std::pair<double, double>> typical = default_table(id);
  const uint8_t tag = in.byte();
  switch (tag % 8) {
    case 1: return ArrayArg::none(ArrayArg::kNullReference);
    case 2: return ArrayArg::none(ArrayArg::kNullArray);
    case 3: {
      const uint32_t dims = 1 + in.byte() % 3;
      const uint32_t rows = in.byte() % (kMaxTableRows + 1);
      const uint32_t columns = 1 + in.byte() % 3;
      ArrayArg a = shaped_array(in, dims, rows, columns);
      const uint32_t per_row = dims == 1 ? 1 : (dims == 2 ? columns : columns * 2);
      for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t j = 0; j < per_row; ++j) {
          const uint32_t c = dims == 3 ? j / 2 : j;
          a.cells.push_back(decode_double(in, pattern_cell(id, typical, r, c)));
        }
      }
      return a;
    }
    case 4: {
      ArrayArg a = ArrayArg::table(typical);
      const uint32_t r = in.byte() % typical.size();
      const uint32_t c = in.byte() % 2;
      a.cells[2 * r + c] = decode_double(in, a.cells[2 * r + c]);
      return a;
    }
    case 5: {
      const uint32_t rows = in.byte() % (kMaxTableRows + 1);
      std::vector<std::pair<double, double>> points;
      for (uint32_t r = 0; r < rows; ++r) {
        points.push_back({pattern_cell(id, typical, r, 0), pattern_cell(id, typical, r, 1)});
      }
      return ArrayArg::table(points);
    }
    default: return ArrayArg::table(typical);
  }
}

inline ArrayArg decode_grid(Reader& in, const Param& p) {
  const uint8_t tag = in.byte();
  switch (tag % 8) {
    case 1: return ArrayArg::none(ArrayArg::kNullReference);
    case 2: return ArrayArg::none(ArrayArg::kNullArray);
    case 3: {
      const uint32_t dims = 1 + in.byte() % 3;
      const uint32_t rows = static_cast<uint32_t>(in.raw(2) % (kMaxGridRows + 1));
      const uint32_t columns = in.byte() % 6;
      ArrayArg a = shaped_array(in, dims, rows, columns);
      a.cells.assign(a.cell_count(), 0.0);
      return a;
    }
    case 4: return ArrayArg::grid(static_cast<uint32_t>(in.raw(2) % (kMaxGridRows + 1)), p.columns);
    default: return ArrayArg::grid(p.rows, p.columns);
  }
}

// Step counts between these two are legitimate and priced, but a tree of that size takes
// seconds to minutes under the sanitizers and coverage instrumentation (an equity tree of
// 10,000 steps: 0.06 s in Release, 5 s instrumented). Before a call they are folded below
// kFoldedSteps, so that the fuzzer spends its time on everything else; counts from
// kUnfoldedSteps up reach the library unchanged and must be refused (-9) or bounded quickly.
// The benchmarks show what a call at each export's own bound costs.
constexpr int32_t kFoldedSteps = 600;
constexpr int32_t kUnfoldedSteps = 1000000;

inline void fold_step_counts(Call& c) {
  for (size_t k = 0; k < c.target->params.size(); ++k) {
    int32_t& v = c.args[k].integer;
    if (std::string(c.target->params[k].name) == "steps" && v > kFoldedSteps &&
        v < kUnfoldedSteps) {
      v = kFoldedSteps - v % 100;
    }
  }
}

// The call an input describes; nullptr target when the input is empty.
inline Call decode(const uint8_t* data, size_t size) {
  Reader in(data, size);
  Call c;
  if (size == 0) return c;
  const std::vector<Export>& table = exports();
  c.target = &table[in.byte() % table.size()];
  for (const Param& p : c.target->params) {
    Arg a;
    switch (p.kind) {
      case Kind::kDouble: a.number = decode_double(in, p.number); break;
      case Kind::kInt: a.integer = decode_int(in, p.integer); break;
      case Kind::kTable: a.array = decode_table(in, p.table); break;
      case Kind::kGrid: a.array = decode_grid(in, p); break;
      case Kind::kResult: a.null_result = in.byte() % 16 == 15; break;
    }
    c.args.push_back(std::move(a));
  }
  return c;
}

// ---- Writing inputs: the seeds of the corpus ----

using Bytes = std::vector<uint8_t>;

inline void put_raw(Bytes& b, uint64_t v, int bytes) {
  for (int k = 0; k < bytes; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
}
inline Bytes raw_double(double v) {
  Bytes b = {1};
  put_raw(b, zelt_hardening::bits_of(v), 8);
  return b;
}
inline Bytes raw_int(int32_t v) {
  Bytes b = {1};
  put_raw(b, static_cast<uint32_t>(v), 4);
  return b;
}
// A table of any shape: dims, rows, columns, the two lower bounds; cells left typical.
inline Bytes shaped_table(uint8_t dims, uint8_t rows, uint8_t columns, int32_t row_from,
                          int32_t column_from) {
  Bytes b = {3, static_cast<uint8_t>(dims - 1), rows, static_cast<uint8_t>(columns - 1)};
  for (int32_t v : {row_from, column_from}) {
    const Bytes i = raw_int(v);
    b.insert(b.end(), i.begin(), i.end());
  }
  return b;
}
// A grid of any shape: dims, rows, columns, the two lower bounds.
inline Bytes shaped_grid(uint8_t dims, uint16_t rows, uint8_t columns, int32_t row_from,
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

// The seeds' edits of one argument (the rest typical): every one the corpus starts from, and
// the table the edge sweep test runs through on every build.
inline std::vector<Variant> seed_variants(const Param& p) {
  const double inf = std::numeric_limits<double>::infinity();
  switch (p.kind) {
    case Kind::kDouble:
      return {{"nan", raw_double(std::nan(""))},
              {"inf", raw_double(inf)},
              {"minus_inf", raw_double(-inf)},
              {"zero", raw_double(0.0)},
              {"minus_one", raw_double(-1.0)},
              {"hundred_thousand", raw_double(1e5)},  // as years: 36.5 million days
              {"huge", raw_double(1e300)},
              {"denormal", raw_double(std::numeric_limits<double>::denorm_min())}};
    case Kind::kInt:
      return {{"zero", raw_int(0)},
              {"minus_one", raw_int(-1)},
              {"int_max", raw_int(std::numeric_limits<int32_t>::max())},
              {"int_min", raw_int(std::numeric_limits<int32_t>::min())},
              {"ten_thousand", raw_int(10000)},
              {"million", raw_int(1000000)}};
    case Kind::kTable:
      return {
          {"null_reference", {1}},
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
      return {
          {"null_reference", {1}},
          {"no_array", {2}},
          {"one_dimension", shaped_grid(1, p.rows, 1, 0, 0)},
          {"three_dimensions", shaped_grid(3, static_cast<uint16_t>(p.rows), 5, 0, 0)},
          {"one_row_short",
           {4, static_cast<uint8_t>((p.rows - 1) & 0xff), static_cast<uint8_t>((p.rows - 1) >> 8)}},
          {"no_rows", {4, 0, 0}},
          {"large", {4, 0x00, 0x10}},
          {"rows_from_one", shaped_grid(2, static_cast<uint16_t>(p.rows + 1), 5, 1, 0)},
          {"too_few_columns", shaped_grid(2, static_cast<uint16_t>(p.rows), 1, 0, 0)}};
    case Kind::kResult: return {{"null", {15}}};
  }
  return {};
}

// The seed that edits parameter k of export `index` (0-based in the table) as v says.
inline Bytes seed_input(size_t index, size_t k, const Variant& v) {
  Bytes b = {static_cast<uint8_t>(index)};
  b.insert(b.end(), k, 0);  // earlier arguments typical
  b.insert(b.end(), v.bytes.begin(), v.bytes.end());
  return b;
}

}  // namespace zelt_fuzz
