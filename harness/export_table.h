// The 24 exports as the fuzz harness, the many-threads test and the hardening regression
// tests drive them: each one's name, its parameters in the public header's order with a
// typical value for each, the statuses it may return and what it leaves in its results when
// it fails, all read from the catalog (engine/catalog.h), the one description of the
// signatures. Each export is resolved by name at run time (dlopen/dlsym) as a host does, so
// an export that is not in the library is skipped and reported rather than failing to link.
// The call is typed from the public header by the catalog (decltype of the declaration).
#pragma once

#include <dlfcn.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/catalog.h"
#include "zelt.h"

namespace zelt_hardening {

// How the header declares a parameter, and for arrays what the export does with it.
enum class Kind : uint8_t {
  kDouble,  // double, by value
  kInt,     // int32_t, by value: a flag, kind, frequency, model or step count
  kTable,   // SAFEARRAY** read as a two-column table (dividends, zero curve)
  kGrid,    // SAFEARRAY** written by a display export
  kResult,  // double* written with a result
};

// The typical tables: a dividend schedule (time in years, cash amount) and a zero curve
// (time in years, continuously compounded zero rate), as the catalog gives them.
enum class TableId : uint8_t { kDividends, kZeroCurve };

inline std::vector<std::pair<double, double>> default_table(TableId id) {
  const zelt::engine::Function& f =
      *zelt::engine::find_function(id == TableId::kDividends ? "black_scholes" : "bond_price");
  return f.parameters[f.tables.front()].example_points;
}

// One parameter with its typical value.
struct Param {
  Kind kind;
  const char* name;
  double number = 0.0;                  // kDouble
  int32_t integer = 0;                  // kInt
  TableId table = TableId::kZeroCurve;  // kTable
  uint32_t rows = 0, columns = 0;       // kGrid: the size that holds the typical call's output
};

using OnFailure = zelt::engine::OnFailure;
using StatusSet = zelt::engine::StatusSet;
inline bool allowed(StatusSet set, int32_t status) {
  return zelt::engine::status_allowed(set, status);
}

// One argument as passed: the slot a parameter's value travels in.
using Slot = zelt::engine::Slot;

struct Export {
  const char* name;
  StatusSet statuses;
  OnFailure on_failure;
  std::vector<Param> params;
  std::vector<Kind> signature;  // from the public header; tables and grids both kTable
  int32_t (*call)(void* symbol, const Slot* slots);

  size_t count(Kind k) const {
    size_t n = 0;
    for (const Param& p : params) n += p.kind == k;
    return n;
  }
};

// The catalog's functions as the harness drives them, in the public header's order. The
// typical values price a plain contract (at the money, a year to expiry, a five-year bond or
// swap off a rising curve); tree step counts are small so that a call takes well under a
// millisecond.
inline const std::vector<Export>& exports() {
  static const std::vector<Export> table = [] {
    namespace ze = zelt::engine;
    std::vector<Export> t;
    for (const ze::Function& f : ze::catalog()) {
      Export e{f.export_name.c_str(), f.statuses, f.on_failure, {}, {}, f.call};
      for (const ze::Parameter& p : f.parameters) {
        Param q{Kind::kDouble, p.name.c_str()};
        switch (p.kind) {
          case ze::Kind::kNumber: q.number = p.example; break;
          case ze::Kind::kInteger:
          case ze::Kind::kFlag:
          case ze::Kind::kChoice:
            q.kind = Kind::kInt;
            q.integer = static_cast<int32_t>(p.example);
            break;
          case ze::Kind::kTable:
            q.kind = Kind::kTable;
            q.table = p.name == "zero_curve" ? TableId::kZeroCurve : TableId::kDividends;
            break;
          case ze::Kind::kGrid:
            q.kind = Kind::kGrid;
            q.rows = static_cast<uint32_t>(p.example_rows);
            q.columns = static_cast<uint32_t>(p.example_cols);
            break;
          case ze::Kind::kResult: q.kind = Kind::kResult; break;
        }
        e.params.push_back(q);
      }
      for (ze::CType c : f.ctypes) {
        e.signature.push_back(c == ze::CType::kDouble  ? Kind::kDouble
                              : c == ze::CType::kInt32 ? Kind::kInt
                              : c == ze::CType::kArray ? Kind::kTable
                                                       : Kind::kResult);
      }
      t.push_back(std::move(e));
    }
    return t;
  }();
  return table;
}

// The row of an export by name; nullptr when the table has none.
inline const Export* find_export(const std::string& name) {
  for (const Export& e : exports()) {
    if (name == e.name) return &e;
  }
  return nullptr;
}

// The library, loaded by path as a host loads it.
class Library {
 public:
  explicit Library(const char* path) : handle_(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) error_ = dlerror();
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  ~Library() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  bool loaded() const { return handle_ != nullptr; }
  const std::string& error() const { return error_; }
  // The export's entry point, or nullptr when the library does not define it.
  void* find(const char* name) const { return handle_ == nullptr ? nullptr : dlsym(handle_, name); }

 private:
  void* handle_;
  std::string error_;
};

// An export the library defines, with its entry point.
struct Available {
  const Export* row;
  void* symbol;
};

// The exports the library defines, in the table's order; the names of the others go to
// missing, each after a space.
inline std::vector<Available> available_exports(const Library& lib, std::string& missing) {
  std::vector<Available> found;
  for (const Export& e : exports()) {
    void* symbol = lib.find(e.name);
    if (symbol == nullptr) {
      missing += std::string(" ") + e.name;
    } else {
      found.push_back({&e, symbol});
    }
  }
  return found;
}

}  // namespace zelt_hardening
