// One call of an export as a host makes it: the arguments as plain values (arrays as shapes
// with their cells), the host arrays built from them for the call and destroyed after, and
// the outcome read back: the status, every result, and every array's cells after the call.
// Outcomes compare bit for bit, so NaN results compare equal to themselves.
#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "harness/export_table.h"
#include "safearray.h"

namespace zelt_hardening {

// An array argument: a shape and its cells, or one of the two ways of passing no array.
struct ArrayArg {
  enum Form : uint8_t {
    kArray,          // an array with these bounds and cells
    kNullReference,  // the SAFEARRAY** itself is null
    kNullArray,      // a reference to a null SAFEARRAY*
  };
  Form form = kArray;
  std::vector<SAFEARRAYBOUND> bounds;  // bounds[k] for dimension k + 1
  std::vector<double> cells;           // row-major, the last dimension fastest

  static ArrayArg table(const std::vector<std::pair<double, double>>& points) {
    ArrayArg a;
    a.bounds = {{static_cast<uint32_t>(points.size()), 0}, {2, 0}};
    for (const auto& p : points) {
      a.cells.push_back(p.first);
      a.cells.push_back(p.second);
    }
    return a;
  }
  static ArrayArg grid(uint32_t rows, uint32_t columns) {
    ArrayArg a;
    a.bounds = {{rows, 0}, {columns, 0}};
    a.cells.assign(static_cast<size_t>(rows) * columns, 0.0);
    return a;
  }
  static ArrayArg none(Form form) {
    ArrayArg a;
    a.form = form;
    return a;
  }
  size_t cell_count() const {
    size_t n = bounds.empty() ? 0 : 1;
    for (const SAFEARRAYBOUND& b : bounds) n *= b.cElements;
    return n;
  }
};

// One argument's value; which member is used follows the parameter's kind.
struct Arg {
  double number = 0.0;
  int32_t integer = 0;
  ArrayArg array;
  bool null_result = false;  // kResult: pass a null pointer
};

struct Call {
  const Export* target = nullptr;
  std::vector<Arg> args;  // one per parameter, in order
};

// The typical call of an export: every parameter at its value in the table.
inline Call typical_call(const Export& e) {
  Call c;
  c.target = &e;
  for (const Param& p : e.params) {
    Arg a;
    a.number = p.number;
    a.integer = p.integer;
    if (p.kind == Kind::kTable) a.array = ArrayArg::table(default_table(p.table));
    if (p.kind == Kind::kGrid) a.array = ArrayArg::grid(p.rows, p.columns);
    c.args.push_back(std::move(a));
  }
  return c;
}

// What a result holds before the call: a quiet NaN with a payload no computation produces,
// so an untouched result is told apart from a written NaN.
constexpr uint64_t kUnwrittenBits = 0x7ffdeadbeef00001ull;

inline uint64_t bits_of(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}
inline double from_bits(uint64_t b) {
  double v;
  std::memcpy(&v, &b, sizeof v);
  return v;
}
inline bool unwritten(double v) { return bits_of(v) == kUnwrittenBits; }
// An argument can carry the mark itself (a NaN propagates its payload into the results), so
// arguments are kept clear of it, either sign: such a NaN becomes the ordinary quiet NaN.
inline double clear_of_mark(double v) {
  return (bits_of(v) & ~(uint64_t{1} << 63)) == kUnwrittenBits ? from_bits(0x7ff8000000000000ull)
                                                               : v;
}

struct Outcome {
  int32_t status = 0;
  std::vector<double> results;              // one per kResult parameter
  std::vector<std::vector<double>> arrays;  // one per array parameter: its cells after the call
  std::vector<std::vector<double>> arrays_before;  // and before it (not compared)

  bool same_bits(const Outcome& o) const {
    if (status != o.status || results.size() != o.results.size() ||
        arrays.size() != o.arrays.size()) {
      return false;
    }
    for (size_t k = 0; k < results.size(); ++k) {
      if (bits_of(results[k]) != bits_of(o.results[k])) return false;
    }
    for (size_t k = 0; k < arrays.size(); ++k) {
      if (arrays[k].size() != o.arrays[k].size()) return false;
      for (size_t j = 0; j < arrays[k].size(); ++j) {
        if (bits_of(arrays[k][j]) != bits_of(o.arrays[k][j])) return false;
      }
    }
    return true;
  }
};

namespace detail {

// Calls f(indices) for every index vector of the array, in row-major order.
template <typename F>
void for_each_index(const std::vector<SAFEARRAYBOUND>& bounds, F&& f) {
  for (const SAFEARRAYBOUND& b : bounds) {
    if (b.cElements == 0) return;
  }
  std::vector<int32_t> at(bounds.size());
  std::vector<uint32_t> offset(bounds.size(), 0);
  for (;;) {
    for (size_t k = 0; k < bounds.size(); ++k) {
      at[k] = static_cast<int32_t>(static_cast<int64_t>(bounds[k].lLbound) + offset[k]);
    }
    f(at.data());
    size_t k = bounds.size();
    while (k > 0) {
      --k;
      if (++offset[k] < bounds[k].cElements) break;
      offset[k] = 0;
      if (k == 0) return;
    }
  }
}

// The host array for an argument; nullptr when none is passed or it cannot be created.
inline SAFEARRAY* make_array(const ArrayArg& a) {
  if (a.form != ArrayArg::kArray || a.bounds.empty()) return nullptr;
  SAFEARRAY* array =
      SafeArrayCreate(SAFEARRAY_VT_DOUBLE, static_cast<uint32_t>(a.bounds.size()), a.bounds.data());
  if (array == nullptr) return nullptr;
  size_t n = 0;
  for_each_index(a.bounds, [&](const int32_t* at) {
    if (n < a.cells.size()) SafeArrayPutElement(array, at, &a.cells[n]);
    ++n;
  });
  return array;
}

inline std::vector<double> read_cells(SAFEARRAY* array, const ArrayArg& a) {
  std::vector<double> cells;
  if (array == nullptr) return cells;
  for_each_index(a.bounds, [&](const int32_t* at) {
    double v = 0.0;
    SafeArrayGetElement(array, at, &v);
    cells.push_back(v);
  });
  return cells;
}

}  // namespace detail

// Makes the call: builds the host arrays, calls the export, reads everything back, destroys
// the arrays.
inline Outcome run(const Call& c, void* symbol) {
  const Export& e = *c.target;
  const size_t n = e.params.size();
  std::vector<Slot> slots(n);
  std::vector<SAFEARRAY*> arrays(n, nullptr);
  std::vector<double> results(n, from_bits(kUnwrittenBits));
  for (size_t k = 0; k < n; ++k) {
    const Arg& a = c.args[k];
    switch (e.params[k].kind) {
      case Kind::kDouble: slots[k].number = a.number; break;
      case Kind::kInt: slots[k].integer = a.integer; break;
      case Kind::kTable:
      case Kind::kGrid:
        arrays[k] = detail::make_array(a.array);
        slots[k].array = a.array.form == ArrayArg::kNullReference ? nullptr : &arrays[k];
        break;
      case Kind::kResult: slots[k].result = a.null_result ? nullptr : &results[k]; break;
    }
  }
  Outcome out;
  for (size_t k = 0; k < n; ++k) {
    if (e.params[k].kind == Kind::kTable || e.params[k].kind == Kind::kGrid) {
      out.arrays_before.push_back(detail::read_cells(arrays[k], c.args[k].array));
    }
  }
  out.status = e.call(symbol, slots.data());
  for (size_t k = 0; k < n; ++k) {
    const Kind kind = e.params[k].kind;
    if (kind == Kind::kResult) out.results.push_back(results[k]);
    if (kind == Kind::kTable || kind == Kind::kGrid) {
      out.arrays.push_back(detail::read_cells(arrays[k], c.args[k].array));
      if (arrays[k] != nullptr) SafeArrayDestroy(arrays[k]);
    }
  }
  return out;
}

// The call written out, every double to 17 digits, for a failure message or a regression test.
inline std::string describe(const Call& c) {
  const Export& e = *c.target;
  std::string s = std::string(e.name) + "(";
  char buf[96];
  for (size_t k = 0; k < e.params.size(); ++k) {
    const Param& p = e.params[k];
    const Arg& a = c.args[k];
    if (k > 0) s += ", ";
    s += p.name;
    s += "=";
    switch (p.kind) {
      case Kind::kDouble:
        std::snprintf(buf, sizeof buf, "%.17g", a.number);
        if (a.number != a.number || bits_of(a.number) >> 63) {
          std::snprintf(buf + std::strlen(buf), sizeof buf - std::strlen(buf),
                        " [0x%016" PRIx64 "]", bits_of(a.number));
        }
        s += buf;
        break;
      case Kind::kInt: s += std::to_string(a.integer); break;
      case Kind::kResult: s += a.null_result ? "null" : "&out"; break;
      case Kind::kTable:
      case Kind::kGrid: {
        if (a.array.form == ArrayArg::kNullReference) {
          s += "null reference";
          break;
        }
        if (a.array.form == ArrayArg::kNullArray || a.array.bounds.empty()) {
          s += "reference to no array";
          break;
        }
        s += "array[";
        for (size_t d = 0; d < a.array.bounds.size(); ++d) {
          std::snprintf(buf, sizeof buf, "%s%u from %d", d ? " x " : "",
                        a.array.bounds[d].cElements, a.array.bounds[d].lLbound);
          s += buf;
        }
        s += "]";
        if (p.kind == Kind::kTable) {
          s += " {";
          for (size_t j = 0; j < a.array.cells.size(); ++j) {
            std::snprintf(buf, sizeof buf, "%s%.17g", j ? ", " : "", a.array.cells[j]);
            s += buf;
          }
          s += "}";
        }
        break;
      }
    }
  }
  return s + ")";
}

}  // namespace zelt_hardening
