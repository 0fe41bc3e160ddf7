// The 24 exports as data: each one's name, its parameters in the public header's order with
// a typical value for each, the statuses it may return and what it leaves in its results when
// it fails. The fuzz harness, the many-threads test and the hardening regression tests all
// drive the library from this one table, resolving each export by name at run time
// (dlopen/dlsym) as a host does, so an export that is not in the library is skipped and
// reported rather than failing to link.
//
// The call itself is typed from the public header: decltype(&ZQ_x) gives the export's
// signature without referring to the symbol, and `Signature` unpacks a row of argument
// slots into that call. A test checks that every row's parameter list matches its
// signature, so a slip in this table cannot pass a double where an int belongs.
#pragma once

#include <dlfcn.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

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
// (time in years, continuously compounded zero rate).
enum class TableId : uint8_t { kDividends, kZeroCurve };

inline std::vector<std::pair<double, double>> default_table(TableId id) {
  if (id == TableId::kDividends) return {{0.25, 1.0}, {0.75, 1.0}};
  return {{0.25, 0.040}, {1.0, 0.045}, {2.0, 0.048}, {5.0, 0.050}, {10.0, 0.052}, {30.0, 0.055}};
}

// One parameter with its typical value.
struct Param {
  Kind kind;
  const char* name;
  double number = 0.0;              // kDouble
  int32_t integer = 0;              // kInt
  TableId table = TableId::kZeroCurve;  // kTable
  uint32_t rows = 0, columns = 0;   // kGrid: the size that holds the typical call's output
};

inline Param D(const char* name, double v) { return {Kind::kDouble, name, v}; }
inline Param I(const char* name, int32_t v) { return {Kind::kInt, name, 0.0, v}; }
inline Param T(const char* name, TableId t) { return {Kind::kTable, name, 0.0, 0, t}; }
inline Param G(const char* name, uint32_t rows, uint32_t columns) {
  return {Kind::kGrid, name, 0.0, 0, TableId::kZeroCurve, rows, columns};
}
inline Param R(const char* name) { return {Kind::kResult, name}; }

// What the results hold after a failed call whose result pointers were all valid.
enum class OnFailure : uint8_t {
  kUntouched,  // left as the caller had them
  kZeroed,     // 0.0 (the interest-rate exports clear them first)
  kNoResults,  // nothing to check: a display export, or one that never fails but for -9
};

// A set of statuses in 0..-9, bit k standing for -k.
using StatusSet = uint16_t;
constexpr StatusSet statuses(std::initializer_list<int> list) {
  StatusSet s = 0;
  for (int v : list) s = static_cast<StatusSet>(s | (1u << static_cast<unsigned>(-v)));
  return s;
}
inline bool allowed(StatusSet set, int32_t status) {
  return status <= 0 && status >= -9 && ((set >> static_cast<unsigned>(-status)) & 1u) != 0;
}

// Every statuses set below includes -9: a null result pointer, a kind code or step count the
// export cannot use. The array reader gives -1, -2, -4 and -5.
constexpr StatusSet kClosedForm = statuses({0, -9});
constexpr StatusSet kMissingIsEmpty = statuses({0, -1, -2, -5, -9});  // no array = no dividends
constexpr StatusSet kReads = statuses({0, -1, -2, -4, -5, -9});  // -1 also: no tree; -2: no swap
constexpr StatusSet kReadsCap = statuses({0, -1, -2, -3, -4, -5, -9});
constexpr StatusSet kDisplays = statuses({0, -1, -2, -4, -5, -6, -7, -8, -9});

// One argument as passed: the slot a parameter's value travels in.
struct Slot {
  double number = 0.0;
  int32_t integer = 0;
  SAFEARRAY** array = nullptr;
  double* result = nullptr;
};

template <typename A>
struct SlotOf;
template <>
struct SlotOf<double> {
  static constexpr Kind kind = Kind::kDouble;
  static double get(const Slot& s) { return s.number; }
};
template <>
struct SlotOf<int32_t> {
  static constexpr Kind kind = Kind::kInt;
  static int32_t get(const Slot& s) { return s.integer; }
};
template <>
struct SlotOf<SAFEARRAY**> {
  static constexpr Kind kind = Kind::kTable;  // a table or a grid: the header cannot tell
  static SAFEARRAY** get(const Slot& s) { return s.array; }
};
template <>
struct SlotOf<double*> {
  static constexpr Kind kind = Kind::kResult;
  static double* get(const Slot& s) { return s.result; }
};

template <typename F>
struct Signature;
template <typename... A>
struct Signature<int32_t(ZQ_CALL*)(A...)> {
  using Fn = int32_t(ZQ_CALL*)(A...);
  static std::vector<Kind> kinds() { return {SlotOf<A>::kind...}; }
  static int32_t call(void* symbol, const Slot* slots) {
    return call_with(symbol, slots, std::index_sequence_for<A...>{});
  }

 private:
  template <size_t... K>
  static int32_t call_with(void* symbol, const Slot* slots, std::index_sequence<K...>) {
    Fn fn;
    static_assert(sizeof fn == sizeof symbol, "a function pointer must fit a data pointer");
    std::memcpy(&fn, &symbol, sizeof fn);
    return fn(SlotOf<A>::get(slots[K])...);
  }
};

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

#define ZELT_HARDENING_EXPORT(fn, status_set, on_failure, ...)                              \
  Export {                                                                                 \
    #fn, status_set, on_failure, {__VA_ARGS__}, Signature<decltype(&fn)>::kinds(),        \
        &Signature<decltype(&fn)>::call                                                    \
  }

// The table, in the public header's order. The typical values price a plain contract
// (at the money, a year to expiry, a five-year bond or swap off a rising curve); tree step
// counts are small so that a call takes well under a millisecond.
inline const std::vector<Export>& exports() {
  constexpr TableId kDiv = TableId::kDividends;
  constexpr TableId kCurve = TableId::kZeroCurve;
  constexpr OnFailure kUntouched = OnFailure::kUntouched;
  constexpr OnFailure kZeroed = OnFailure::kZeroed;
  constexpr OnFailure kNone = OnFailure::kNoResults;
  static const std::vector<Export> table = {
      ZELT_HARDENING_EXPORT(ZQ_BlackScholes, kMissingIsEmpty, kUntouched, D("spot", 100),
                            D("strike", 100), D("rate", 0.05), D("maturity", 1),
                            D("dividend_yield", 0.01), T("dividends", kDiv), D("volatility", 0.2),
                            I("is_call", 1), R("price_out"), R("delta_out"), R("gamma_out"),
                            R("vega_out"), R("theta_out"), R("rho_out")),
      ZELT_HARDENING_EXPORT(ZQ_barrier_compute, kClosedForm, kNone, D("spot", 100),
                            D("strike", 100), D("rate", 0.05), D("maturity", 1),
                            D("dividend_yield", 0.01), D("barrier", 90), D("volatility", 0.2),
                            I("barrier_type", 8), I("is_call", 1), R("price_out")),
      ZELT_HARDENING_EXPORT(ZQ_compound_compute, kClosedForm, kNone, D("spot", 100),
                            D("compound_strike", 5), D("underlying_strike", 100),
                            D("rate", 0.05), D("dividend_yield", 0.01), D("volatility", 0.2),
                            D("compound_maturity", 0.5), D("underlying_maturity", 1),
                            I("underlying_kind", 12), I("is_call", 1), R("price_out")),
      ZELT_HARDENING_EXPORT(ZQ_lookback_compute, kClosedForm, kNone, D("spot", 100),
                            D("rate", 0.05), D("dividend_yield", 0.01), D("volatility", 0.2),
                            D("maturity", 1), D("maximum_so_far", 110),
                            D("minimum_so_far", 90), I("is_call", 1), R("price_out")),
      ZELT_HARDENING_EXPORT(ZQ_avgopt_compute, kClosedForm, kNone, D("spot", 100),
                            D("strike", 100), D("rate", 0.05), D("dividend_yield", 0.01),
                            D("volatility", 0.2), D("maturity", 1), D("average_so_far", 100),
                            D("elapsed_time", 0.25), I("is_call", 1), R("price_out")),
      ZELT_HARDENING_EXPORT(ZQ_chooser_compute, kClosedForm, kNone, D("spot", 100),
                            D("strike", 100), D("rate", 0.05), D("dividend_yield", 0.01),
                            D("volatility", 0.2), D("maturity", 1), D("choice_time", 0.5),
                            R("price_out")),
      ZELT_HARDENING_EXPORT(ZQ_binary_compute, kMissingIsEmpty, kUntouched, D("spot", 100),
                            D("strike", 100), D("rate", 0.05), D("dividend_yield", 0.01),
                            T("dividends", kDiv), D("volatility", 0.2), D("maturity", 1),
                            D("cash_amount", 10), I("binary_kind", 9), I("is_call", 1),
                            R("price_out")),
      ZELT_HARDENING_EXPORT(ZQ_TreeEquityOpt, kReads, kUntouched, D("spot", 100),
                            D("strike", 100), D("rate", 0.05), D("exercise_start", 0),
                            D("maturity", 1), D("dividend_yield", 0.01), T("dividends", kDiv),
                            D("volatility", 0.2), I("steps", 50), I("american_flag", 1),
                            I("is_call", 0), I("dividends_flag", 1), R("price_out"),
                            R("delta_out"), R("gamma_out"), R("theta_out")),
      ZELT_HARDENING_EXPORT(ZQ_EquityTreeDisplay, kDisplays, kNone, D("spot", 100),
                            D("strike", 100), D("rate", 0.05), D("exercise_start", 0),
                            D("maturity", 1), D("dividend_yield", 0.01), T("dividends", kDiv),
                            D("volatility", 0.2), I("steps", 10), I("american_flag", 1),
                            I("is_call", 0), I("dividends_flag", 1), G("node_grid", 169, 3),
                            G("time_grid", 13, 1), G("parameter_grid", 7, 1)),
      ZELT_HARDENING_EXPORT(ZQ_BondPrice, kReads, kZeroed, D("bond_maturity", 5),
                            D("coupon_rate", 0.05), D("principal", 100), I("frequency", 2),
                            T("zero_curve", kCurve), R("price")),
      ZELT_HARDENING_EXPORT(ZQ_BondPrice2, kReads, kZeroed, D("bond_maturity", 5),
                            D("coupon_rate", 0.05), D("principal", 100), I("frequency", 2),
                            I("dirty_price_flag", 1), T("zero_curve", kCurve), R("price")),
      ZELT_HARDENING_EXPORT(ZQ_Swap, kReads, kZeroed, D("swap_start", 0.5),
                            D("swap_maturity", 5), D("fixed_rate", 0.05), D("principal", 100),
                            I("frequency", 2), T("zero_curve", kCurve), R("value")),
      ZELT_HARDENING_EXPORT(ZQ_BlackBondOption, kReads, kZeroed, D("bond_maturity", 5),
                            D("coupon_rate", 0.05), D("principal", 100), I("frequency", 2),
                            D("option_maturity", 1), D("strike", 100),
                            D("yield_volatility", 0.2), I("call_flag", 1),
                            I("clean_strike_flag", 1), T("zero_curve", kCurve), R("price")),
      ZELT_HARDENING_EXPORT(ZQ_BlackSwapOption, kReads, kZeroed, D("option_maturity", 1),
                            D("swap_maturity", 5), D("fixed_rate", 0.05), D("principal", 100),
                            I("frequency", 2), D("volatility", 0.2), I("receive_fixed_flag", 1),
                            T("zero_curve", kCurve), R("price")),
      ZELT_HARDENING_EXPORT(ZQ_BlackCap, kReadsCap, kZeroed, D("start_years", 0.25),
                            D("end_years", 5), D("cap_rate", 0.05), D("principal", 100),
                            I("frequency", 4), D("volatility", 0.2), I("cap_flag", 1),
                            T("zero_curve", kCurve), R("price")),
      ZELT_HARDENING_EXPORT(ZQ_VorlexBondOption, kReads, kZeroed, D("bond_maturity", 5),
                            D("coupon_rate", 0.05), D("principal", 100), I("frequency", 2),
                            D("option_maturity", 1), D("strike", 100), D("volatility", 0.01),
                            D("reversion", 0.1), I("call_flag", 1), I("clean_strike_flag", 1),
                            T("zero_curve", kCurve), R("price")),
      ZELT_HARDENING_EXPORT(ZQ_VorlexSwapOption, kReads, kZeroed, D("option_maturity", 1),
                            D("swap_maturity", 5), D("fixed_rate", 0.05), D("principal", 100),
                            I("frequency", 2), D("volatility", 0.01), D("reversion", 0.1),
                            I("receive_fixed_flag", 1), T("zero_curve", kCurve), R("price")),
      ZELT_HARDENING_EXPORT(ZQ_VorlexCap, kReadsCap, kZeroed, D("start_years", 0.25),
                            D("end_years", 5), D("cap_rate", 0.05), D("principal", 100),
                            I("frequency", 4), D("volatility", 0.01), D("reversion", 0.1),
                            I("cap_flag", 1), T("zero_curve", kCurve), R("price")),
      ZELT_HARDENING_EXPORT(ZQ_TreeBondOption, kReads, kZeroed, D("bond_maturity", 5),
                            D("coupon_rate", 0.05), D("principal", 100), I("frequency", 2),
                            D("option_maturity", 1), D("strike", 100), I("call_flag", 1),
                            I("american_flag", 0), I("clean_strike_flag", 1),
                            T("zero_curve", kCurve), D("volatility", 0.01), D("reversion", 0.1),
                            I("steps", 20), I("model", 0), R("price")),
      ZELT_HARDENING_EXPORT(ZQ_TreeSwapOption, kReads, kZeroed, D("option_maturity", 1),
                            D("swap_maturity", 5), D("fixed_rate", 0.05), D("principal", 100),
                            I("frequency", 2), I("receive_fixed_flag", 1),
                            T("zero_curve", kCurve), D("volatility", 0.01), D("reversion", 0.1),
                            I("steps", 12), I("model", 0), R("price")),
      ZELT_HARDENING_EXPORT(ZQ_TreeCap, kReadsCap, kZeroed, D("cap_start", 0.25),
                            D("cap_maturity", 5), D("cap_rate", 0.05), D("principal", 100),
                            I("frequency", 4), I("cap_flag", 1), T("zero_curve", kCurve),
                            D("volatility", 0.01), D("reversion", 0.1), I("steps", 40),
                            I("model", 0), R("price")),
      ZELT_HARDENING_EXPORT(ZQ_BondTreeRateDelta, kReads, kZeroed, D("bond_maturity", 5),
                            D("option_maturity", 1), T("zero_curve", kCurve),
                            D("volatility", 0.01), D("reversion", 0.1), I("steps", 20),
                            I("model", 0), R("delta")),
      ZELT_HARDENING_EXPORT(ZQ_CapTreeRateDelta, kReadsCap, kZeroed, D("cap_start", 0.25),
                            D("cap_maturity", 5), I("frequency", 4), T("zero_curve", kCurve),
                            D("volatility", 0.01), D("reversion", 0.1), I("steps", 40),
                            I("model", 0), R("delta")),
      ZELT_HARDENING_EXPORT(ZQ_TreeBondDisplay, kDisplays, kNone, D("bond_maturity", 5),
                            D("coupon_rate", 0.05), D("principal", 100), I("frequency", 2),
                            D("option_maturity", 1), D("strike", 100), I("call_flag", 1),
                            I("american_flag", 0), I("clean_strike_flag", 1),
                            T("zero_curve", kCurve), D("volatility", 0.01), D("reversion", 0.1),
                            I("steps", 10), I("model", 0), G("node_grid", 121, 4),
                            G("step_grid", 11, 3), G("branch_grid", 21, 3)),
  };
  return table;
}

#undef ZELT_HARDENING_EXPORT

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
  void* find(const char* name) const {
    return handle_ == nullptr ? nullptr : dlsym(handle_, name);
  }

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
