// The engine's C entry points: one function of the catalog over N rows of columns, as of a
// valuation date, on several threads, through the functions of calls/ that the exports call.
//
// A call runs in three stages. Setup (one thread) checks the call against the catalog,
// resolves every scalar argument to a column (given, a default, or another argument's column),
// builds the shared tables once and converts the dates to day numbers; a call error stops it
// here with nothing written. Pricing splits the rows into blocks that worker threads take from
// one counter, each thread starting in a stretch of rows of its own; each thread owns its scratch
// results and table copies, and writes only the rows of its blocks. Messages from the checks go to
// the caller's callback under one lock.
#include "zelt_engine.h"

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "calls/calls.h"
#include "engine/catalog.h"
#include "engine/checks.h"
#include "frame/calendar.h"
#include "frame/normal_exact.h"
#include "frame/point_list.h"
#include "safearray.h"
#include "zelt_version.h"

namespace zelt::engine {
namespace {

constexpr const char* kVersion = ZELT_VERSION_STRING;  // the CMake project version
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A call error: its code and message.
struct CallError {
  int32_t code = ZELT_ENGINE_OK;
  std::string text;
};

int32_t fail(CallError& e, int32_t code, std::string text) {
  e.code = code;
  e.text = std::move(text);
  return code;
}

void write_error(const CallError& e, char* error, size_t capacity) {
  if (error == nullptr || capacity == 0) return;
  const size_t n = std::min(capacity - 1, e.text.size());
  std::memcpy(error, e.text.data(), n);
  error[n] = '\0';
}

// yyyymmdd to a day number; false when it is not a calendar date of years 1..9999.
bool day_number_of(int32_t yyyymmdd, int& day_number) {
  if (yyyymmdd < 10101 || yyyymmdd > 99991231) return false;
  const int year = yyyymmdd / 10000;
  const int month = yyyymmdd / 100 % 100;
  const int day = yyyymmdd % 100;
  if (month < 1 || month > 12 || day < 1 || day > 31) return false;
  const int j = to_day_number(day, month, year);
  const CalendarDate back = from_day_number(j);
  if (back.day != day || back.month != month || back.year != year) return false;
  day_number = j;
  return true;
}

// One scalar argument resolved to its values: a column of doubles or of int32s with stride 0
// (one value for every row) or 1, or a flag that follows whether a table has points.
struct Argument {
  const double* numbers = nullptr;
  const int32_t* ints = nullptr;
  int64_t stride = 0;
  int table_given = -1;  // kTableGiven: index of the table among the function's tables
  double number_default = 0.0;
  int32_t int_default = 0;
  bool given = false;  // a column of the caller's (checked), not a default
};

// One table argument: the caller's points and, for a shared table, the list built once.
struct Table {
  const double* xy = nullptr;
  int64_t points = 0;
  const int64_t* offsets = nullptr;  // NULL: shared
  bool given = false;
  PointList shared;
};

// Everything a worker reads; nothing here changes once pricing starts.
struct Batch {
  const Function* f = nullptr;
  int64_t n = 0;
  std::vector<Argument> args;  // one per scalar, in catalog order
  std::vector<Table> tables;   // one per table, in catalog order
  int call_day = 0;
  std::vector<int> row_days;  // empty: every row on call_day
  bool checks = true;
  const NormalDistribution* normal = &kLibraryNormal;  // the exact mode's: &kExactNormal
  bool all_refused = false;                            // a value every row shares was refused
  struct RowCheck {
    const double* values;
    const Parameter* p;
  };
  std::vector<RowCheck> row_checks;  // the per-row number columns the checks look at
  double* const* results = nullptr;
  int32_t* statuses = nullptr;
  zelt_message_fn on_message = nullptr;
  void* context = nullptr;
  mutable std::mutex message_lock;

  void message(int64_t row, int32_t severity, const std::string& text) const {
    if (on_message == nullptr) return;
    std::lock_guard<std::mutex> hold(message_lock);
    on_message(context, row, severity, text.c_str());
  }
};

// One row's view for the per-function adapters below.
class Row {
 public:
  Row(const Batch& b, int64_t i, double* const* out, PointList* lists)
      : b_(b), i_(i), out_(out), lists_(lists) {}
  double num(int k) const {
    const Argument& a = b_.args[static_cast<size_t>(k)];
    return a.numbers != nullptr ? a.numbers[i_ * a.stride] : a.number_default;
  }
  int32_t i32(int k) const {
    const Argument& a = b_.args[static_cast<size_t>(k)];
    if (a.table_given >= 0) return table_points(a.table_given) > 0 ? 1 : 0;
    return a.ints != nullptr ? a.ints[i_ * a.stride] : a.int_default;
  }
  PointList& table(int k) const { return lists_[k]; }
  double* out(int k) const { return out_[k]; }
  const NormalDistribution& normal() const { return *b_.normal; }
  int day() const {
    return b_.row_days.empty() ? b_.call_day : b_.row_days[static_cast<size_t>(i_)];
  }
  int64_t table_points(int k) const {
    const Table& t = b_.tables[static_cast<size_t>(k)];
    if (t.offsets == nullptr) return t.points;
    return t.offsets[i_ + 1] - t.offsets[i_];
  }

 private:
  const Batch& b_;
  int64_t i_;
  double* const* out_;
  PointList* lists_;
};

using RowFn = int32_t (*)(const Row& r);

// ---- One adapter per function: the scalars (num/i32 by position among the scalars), the
// tables (by position among the tables) and the results (by position), in the header's order.

int32_t row_black_scholes(const Row& r) {
  return call_black_scholes(r.num(0), r.num(1), r.num(2), r.num(3), r.num(4), r.table(0), r.num(5),
                            r.i32(6), r.out(0), r.out(1), r.out(2), r.out(3), r.out(4), r.out(5),
                            r.normal());
}
int32_t row_barrier(const Row& r) {
  return call_barrier(r.num(0), r.num(1), r.num(2), r.num(3), r.num(4), r.num(5), r.num(6),
                      r.i32(7), r.i32(8), r.out(0), r.normal());
}
int32_t row_compound(const Row& r) {
  return call_compound(r.num(0), r.num(1), r.num(2), r.num(3), r.num(4), r.num(5), r.num(6),
                       r.num(7), r.i32(8), r.i32(9), r.out(0), r.normal());
}
int32_t row_lookback(const Row& r) {
  return call_lookback(r.num(0), r.num(1), r.num(2), r.num(3), r.num(4), r.num(5), r.num(6),
                       r.i32(7), r.out(0), r.normal());
}
int32_t row_average_price(const Row& r) {
  return call_average_price(r.num(0), r.num(1), r.num(2), r.num(3), r.num(4), r.num(5), r.num(6),
                            r.num(7), r.i32(8), r.out(0), r.normal());
}
int32_t row_chooser(const Row& r) {
  return call_chooser(r.num(0), r.num(1), r.num(2), r.num(3), r.num(4), r.num(5), r.num(6),
                      r.out(0), r.normal());
}
int32_t row_binary(const Row& r) {
  return call_binary(r.num(0), r.num(1), r.num(2), r.num(3), r.table(0), r.num(4), r.num(5),
                     r.num(6), r.i32(7), r.i32(8), r.out(0), r.normal());
}
int32_t row_equity_tree(const Row& r) {
  return call_equity_tree(r.num(0), r.num(1), r.num(2), r.num(3), r.num(4), r.num(5), r.table(0),
                          r.num(6), r.i32(7), r.i32(8), r.i32(9), r.i32(10), r.out(0), r.out(1),
                          r.out(2), r.out(3));
}
int32_t row_bond_price(const Row& r) {
  return call_bond_price(r.day(), r.num(0), r.num(1), r.num(2), r.i32(3), r.table(0), r.out(0));
}
int32_t row_bond_price2(const Row& r) {
  return call_bond_price2(r.day(), r.num(0), r.num(1), r.num(2), r.i32(3), r.i32(4), r.table(0),
                          r.out(0));
}
int32_t row_swap(const Row& r) {
  return call_swap(r.day(), r.num(0), r.num(1), r.num(2), r.num(3), r.i32(4), r.table(0), r.out(0));
}
int32_t row_black_bond_option(const Row& r) {
  return call_black_bond_option(r.day(), r.num(0), r.num(1), r.num(2), r.i32(3), r.num(4), r.num(5),
                                r.num(6), r.i32(7), r.i32(8), r.table(0), r.out(0), r.normal());
}
int32_t row_black_swap_option(const Row& r) {
  return call_black_swap_option(r.day(), r.num(0), r.num(1), r.num(2), r.num(3), r.i32(4), r.num(5),
                                r.i32(6), r.table(0), r.out(0), r.normal());
}
int32_t row_black_cap(const Row& r) {
  return call_black_cap(r.day(), r.num(0), r.num(1), r.num(2), r.num(3), r.i32(4), r.num(5),
                        r.i32(6), r.table(0), r.out(0), r.normal());
}
int32_t row_vorlex_bond_option(const Row& r) {
  return call_vorlex_bond_option(r.day(), r.num(0), r.num(1), r.num(2), r.i32(3), r.num(4),
                                 r.num(5), r.num(6), r.num(7), r.i32(8), r.i32(9), r.table(0),
                                 r.out(0), r.normal());
}
int32_t row_vorlex_swap_option(const Row& r) {
  return call_vorlex_swap_option(r.day(), r.num(0), r.num(1), r.num(2), r.num(3), r.i32(4),
                                 r.num(5), r.num(6), r.i32(7), r.table(0), r.out(0), r.normal());
}
int32_t row_vorlex_cap(const Row& r) {
  return call_vorlex_cap(r.day(), r.num(0), r.num(1), r.num(2), r.num(3), r.i32(4), r.num(5),
                         r.num(6), r.i32(7), r.table(0), r.out(0), r.normal());
}
int32_t row_tree_bond_option(const Row& r) {
  return call_tree_bond_option(r.day(), r.num(0), r.num(1), r.num(2), r.i32(3), r.num(4), r.num(5),
                               r.i32(6), r.i32(7), r.i32(8), r.table(0), r.num(9), r.num(10),
                               r.i32(11), r.i32(12), r.out(0));
}
int32_t row_tree_swap_option(const Row& r) {
  return call_tree_swap_option(r.day(), r.num(0), r.num(1), r.num(2), r.num(3), r.i32(4), r.i32(5),
                               r.table(0), r.num(6), r.num(7), r.i32(8), r.i32(9), r.out(0));
}
int32_t row_tree_cap(const Row& r) {
  return call_tree_cap(r.day(), r.num(0), r.num(1), r.num(2), r.num(3), r.i32(4), r.i32(5),
                       r.table(0), r.num(6), r.num(7), r.i32(8), r.i32(9), r.out(0));
}
int32_t row_bond_tree_rate_delta(const Row& r) {
  return call_bond_tree_rate_delta(r.day(), r.num(0), r.num(1), r.table(0), r.num(2), r.num(3),
                                   r.i32(4), r.i32(5), r.out(0));
}
int32_t row_cap_tree_rate_delta(const Row& r) {
  return call_cap_tree_rate_delta(r.day(), r.num(0), r.num(1), r.i32(2), r.table(0), r.num(3),
                                  r.num(4), r.i32(5), r.i32(6), r.out(0));
}

// Each function's adapter, and the fewest rows worth handing to a thread of their own: a
// thread costs tens of microseconds to start, a closed-form row well under one.
struct RowEntry {
  const char* name;
  RowFn fn;
  int64_t min_block;
};
constexpr RowEntry kRowFunctions[] = {
    {"black_scholes", row_black_scholes, 1024},
    {"barrier", row_barrier, 1024},
    {"compound", row_compound, 1024},
    {"lookback", row_lookback, 1024},
    {"average_price", row_average_price, 1024},
    {"chooser", row_chooser, 1024},
    {"binary", row_binary, 1024},
    {"equity_tree", row_equity_tree, 1},
    {"bond_price", row_bond_price, 64},
    {"bond_price2", row_bond_price2, 64},
    {"swap", row_swap, 64},
    {"black_bond_option", row_black_bond_option, 64},
    {"black_swap_option", row_black_swap_option, 64},
    {"black_cap", row_black_cap, 64},
    {"vorlex_bond_option", row_vorlex_bond_option, 64},
    {"vorlex_swap_option", row_vorlex_swap_option, 64},
    {"vorlex_cap", row_vorlex_cap, 64},
    {"tree_bond_option", row_tree_bond_option, 1},
    {"tree_swap_option", row_tree_swap_option, 1},
    {"tree_cap", row_tree_cap, 1},
    {"bond_tree_rate_delta", row_bond_tree_rate_delta, 1},
    {"cap_tree_rate_delta", row_cap_tree_rate_delta, 1},
};

const RowEntry* row_entry(const std::string& name) {
  for (const RowEntry& e : kRowFunctions) {
    if (name == e.name) return &e;
  }
  return nullptr;
}

// Points xy[first .. first + count - 1] inserted in order, as the array reader inserts rows.
void fill_list(PointList& list, const double* xy, int64_t first, int64_t count) {
  list.clear();
  if (count > 0) list.reserve(static_cast<size_t>(count));
  for (int64_t k = first; k < first + count; ++k) list.insert(xy[2 * k], xy[2 * k + 1]);
}

// ---- Setup ---------------------------------------------------------------------------------

// Checks the columns, tables and dates against the catalog and fills the batch; n rows.
int32_t set_up(Batch& b, const Function& f, int64_t n, const zelt_column* columns, int32_t ncolumns,
               const zelt_table* tables, int32_t ntables, const zelt_options& o, CallError& e) {
  b.f = &f;
  b.n = n;
  b.args.assign(f.scalars.size(), Argument{});
  b.tables.resize(f.tables.size());
  b.checks = o.checks != 0;
  b.normal = o.exact != 0 ? &kExactNormal : &kLibraryNormal;
  b.on_message = o.on_message;
  b.context = o.message_context;

  if (ncolumns < 0 || (ncolumns > 0 && columns == nullptr)) {
    return fail(e, ZELT_ENGINE_BAD_CALL,
                "columns is NULL with ncolumns " + std::to_string(ncolumns));
  }
  if (ntables < 0 || (ntables > 0 && tables == nullptr)) {
    return fail(e, ZELT_ENGINE_BAD_CALL, "tables is NULL with ntables " + std::to_string(ntables));
  }
  for (int32_t c = 0; c < ncolumns; ++c) {
    const zelt_column& col = columns[c];
    const std::string name = col.name == nullptr ? std::string() : std::string(col.name);
    const int k = f.scalar_index(name);
    if (k < 0) {
      if (f.table_index(name) >= 0) {
        return fail(e, ZELT_ENGINE_UNKNOWN_ARGUMENT,
                    f.name + ": '" + name + "' is a table, not a column");
      }
      return fail(e, ZELT_ENGINE_UNKNOWN_ARGUMENT, f.name + " has no argument '" + name + "'");
    }
    Argument& a = b.args[static_cast<size_t>(k)];
    if (a.given) {
      return fail(e, ZELT_ENGINE_BAD_COLUMN, f.name + ": column '" + name + "' is given twice");
    }
    if (col.count != 1 && col.count != n) {
      return fail(e, ZELT_ENGINE_BAD_COLUMN,
                  f.name + ": column '" + name + "' has " + std::to_string(col.count) +
                      " values for " + std::to_string(n) + " rows (give 1 or " + std::to_string(n) +
                      ")");
    }
    const Parameter& p = f.parameters[f.scalars[static_cast<size_t>(k)]];
    const bool wants_numbers = p.kind == Kind::kNumber;
    // An empty batch's columns may hold no array at all.
    if (col.count == 0 && col.values == nullptr && col.ints == nullptr) {
      a.given = true;
      a.stride = 1;  // a column of no rows, never read
      continue;
    }
    if (wants_numbers && (col.values == nullptr || col.ints != nullptr)) {
      return fail(e, ZELT_ENGINE_BAD_COLUMN,
                  f.name + ": '" + name + "' is a number: give values (doubles), not ints");
    }
    if (!wants_numbers && (col.ints == nullptr || col.values != nullptr)) {
      return fail(e, ZELT_ENGINE_BAD_COLUMN,
                  f.name + ": '" + name + "' is " + (p.kind == Kind::kInteger ? "an " : "a ") +
                      kind_name(p.kind) + ": give ints (int32), not values");
    }
    a.numbers = col.values;
    a.ints = col.ints;
    a.stride = col.count == 1 ? 0 : 1;
    a.given = true;
  }
  for (int32_t t = 0; t < ntables; ++t) {
    const zelt_table& tab = tables[t];
    const std::string name = tab.name == nullptr ? std::string() : std::string(tab.name);
    const int k = f.table_index(name);
    if (k < 0) {
      return fail(e, ZELT_ENGINE_UNKNOWN_ARGUMENT, f.name + " has no table '" + name + "'");
    }
    Table& tb = b.tables[static_cast<size_t>(k)];
    if (tb.given) {
      return fail(e, ZELT_ENGINE_BAD_TABLE, f.name + ": table '" + name + "' is given twice");
    }
    if (tab.points < 0 || (tab.points > 0 && tab.xy == nullptr)) {
      return fail(e, ZELT_ENGINE_BAD_TABLE,
                  f.name + ": table '" + name + "' has " + std::to_string(tab.points) +
                      " points and " + (tab.xy == nullptr ? "no" : "an") + " xy array");
    }
    if (tab.row_offsets != nullptr) {
      int64_t previous = 0;
      for (int64_t i = 0; i <= n; ++i) {
        const int64_t at = tab.row_offsets[i];
        if (at < previous || at > tab.points || (i == 0 && at < 0)) {
          return fail(e, ZELT_ENGINE_BAD_TABLE,
                      f.name + ": table '" + name + "' row_offsets[" + std::to_string(i) +
                          "] = " + std::to_string(at) +
                          " is not between the offset before it and the point count " +
                          std::to_string(tab.points));
        }
        previous = at;
      }
    }
    tb.xy = tab.xy;
    tb.points = tab.points;
    tb.offsets = tab.row_offsets;
    tb.given = true;
  }
  // Defaults, and required arguments that were not given.
  for (size_t k = 0; k < f.scalars.size(); ++k) {
    Argument& a = b.args[k];
    if (a.given) continue;
    const Parameter& p = f.parameters[f.scalars[k]];
    switch (p.default_kind) {
      case DefaultKind::kRequired:
        return fail(e, ZELT_ENGINE_MISSING_ARGUMENT,
                    f.name + " needs the argument '" + p.name + "'");
      case DefaultKind::kValue:
        a.number_default = p.default_value;
        a.int_default = static_cast<int32_t>(p.default_value);
        break;
      case DefaultKind::kFromArgument: {
        const int from = f.scalar_index(p.default_from);
        const Argument& src = b.args[static_cast<size_t>(from)];
        if (!src.given) {
          return fail(e, ZELT_ENGINE_MISSING_ARGUMENT,
                      f.name + " needs the argument '" + p.default_from + "'");
        }
        a.numbers = src.numbers;
        a.stride = src.stride;
        break;
      }
      case DefaultKind::kTableGiven: a.table_given = f.table_index(p.default_from); break;
    }
  }
  for (size_t k = 0; k < f.tables.size(); ++k) {
    const Parameter& p = f.parameters[f.tables[k]];
    Table& tb = b.tables[k];
    if (!tb.given && p.required) {
      return fail(e, ZELT_ENGINE_MISSING_ARGUMENT, f.name + " needs the table '" + p.name + "'");
    }
    if (tb.offsets == nullptr) fill_list(tb.shared, tb.xy, 0, tb.points);
  }
  // Dates: the call's (the clock read once, when none is given), then each row's.
  if (o.today == 0) {
    // A clock without a usable date prices no interest-rate row: the caller must give one.
    const DayReading clock = today_day_number();
    if (clock.status != 0 && f.uses_today) {
      return fail(e, ZELT_ENGINE_BAD_DATE,
                  "the clock gives no usable local date: give today (yyyymmdd)");
    }
    b.call_day = clock.day;
  } else if (!day_number_of(o.today, b.call_day)) {
    return fail(e, ZELT_ENGINE_BAD_DATE,
                "today " + std::to_string(o.today) + " is not a calendar date (yyyymmdd)");
  }
  if (o.today_per_row != nullptr) {
    b.row_days.resize(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
      const int32_t d = o.today_per_row[i];
      int& day = b.row_days[static_cast<size_t>(i)];
      if (d == 0) {
        day = b.call_day;
      } else if (!day_number_of(d, day)) {
        return fail(e, ZELT_ENGINE_BAD_DATE,
                    "today_per_row[" + std::to_string(i) + "] = " + std::to_string(d) +
                        " is not a calendar date (yyyymmdd)");
      }
    }
  }
  return ZELT_ENGINE_OK;
}

// The checks on what every row shares (broadcast numbers, shared tables), once per call:
// a refusal here refuses every row, with one message for the call (row -1).
void check_shared(Batch& b) {
  const Function& f = *b.f;
  if (!b.checks) return;
  for (size_t k = 0; k < f.scalars.size(); ++k) {
    const Argument& a = b.args[k];
    const Parameter& p = f.parameters[f.scalars[k]];
    if (!a.given || p.kind != Kind::kNumber || a.stride != 0) continue;
    const double v = a.numbers[0];
    CheckMessage m;
    if (number_refused(p, v, m)) {
      b.all_refused = true;
      if (b.n > 0) b.message(-1, m.severity, m.text + ", for every row");
    }
  }
  // The per-row numbers the caller gave (an argument defaulting to another's column is
  // checked through that one).
  for (size_t k = 0; k < f.scalars.size(); ++k) {
    const Argument& a = b.args[k];
    const Parameter& p = f.parameters[f.scalars[k]];
    if (a.given && p.kind == Kind::kNumber && a.stride != 0)
      b.row_checks.push_back({a.numbers, &p});
  }
  for (size_t k = 0; k < f.tables.size(); ++k) {
    Table& tb = b.tables[k];
    if (tb.offsets != nullptr) continue;
    const Parameter& p = f.parameters[f.tables[k]];
    CheckMessage refusal, warning;
    check_table(p, tb.xy, tb.points, refusal, warning);
    if (b.n == 0) continue;
    if (warning.severity != 0) b.message(-1, warning.severity, warning.text);
    if (refusal.severity != 0) {
      b.all_refused = true;
      b.message(-1, refusal.severity, refusal.text + ", for every row");
    }
  }
}

// The checks on rows [begin, end): refused[i - begin] = 1 for a refused row, whose message
// goes to the callback. The numbers are tested column by column over the block first (one
// pass each, cheap); only a row that fails is looked at again to word its message.
void check_rows(const Batch& b, int64_t begin, int64_t end, std::vector<char>& refused) {
  const int64_t len = end - begin;
  refused.assign(static_cast<size_t>(len), b.all_refused ? 1 : 0);
  if (b.all_refused) return;
  for (const Batch::RowCheck& c : b.row_checks) {
    // On the bits of each double, with integer additions, masks and shifts only, so that the
    // loops vectorise (without -march, GCC keeps floating-point comparisons feeding flags
    // scalar). With b the bits:
    //   not finite (NaN, +-inf): exponent all ones, so ((b & exp) + 1 ulp of exp) sets bit 63;
    //   not above 0: the sign bit (negatives, -0) or b - 1 wrapping below 0 (b == 0, +0);
    // which is !(|v| < inf) and !(0 < v < inf) for every double. Flags stay 0 or 1.
    const double* v = c.values + begin;
    char* r = refused.data();
    constexpr uint64_t kExponent = 0x7ff0000000000000u;
    constexpr uint64_t kExponentUlp = 0x0010000000000000u;
    const bool above_zero = c.p->volatility;
    for (int64_t i = 0; i < len; ++i) {
      uint64_t b;
      std::memcpy(&b, v + i, sizeof b);
      uint64_t bad = ((b & kExponent) + kExponentUlp) >> 63;
      if (above_zero) bad |= (b >> 63) | ((b - 1) >> 63);
      r[i] |= static_cast<char>(bad);
    }
  }
  for (int64_t i = 0; i < len; ++i) {
    if (refused[static_cast<size_t>(i)] == 0) continue;
    for (const Batch::RowCheck& c : b.row_checks) {
      CheckMessage m;
      if (number_refused(*c.p, c.values[begin + i], m)) {
        b.message(begin + i, m.severity, m.text);
        break;
      }
    }
  }
  const Function& f = *b.f;
  for (size_t k = 0; k < f.tables.size(); ++k) {
    const Table& tb = b.tables[k];
    if (tb.offsets == nullptr) continue;
    for (int64_t i = begin; i < end; ++i) {
      if (refused[static_cast<size_t>(i - begin)] != 0) continue;
      CheckMessage refusal, warning;
      const int64_t first = tb.offsets[i];
      check_table(f.parameters[f.tables[k]], tb.xy + 2 * first, tb.offsets[i + 1] - first, refusal,
                  warning);
      if (refusal.severity != 0) {
        refused[static_cast<size_t>(i - begin)] = 1;
        b.message(i, refusal.severity, refusal.text);
      } else if (warning.severity != 0) {
        b.message(i, warning.severity, warning.text);
      }
    }
  }
}

// ---- Pricing -------------------------------------------------------------------------------

// Prices rows [begin, end) with this thread's scratch.
void price_rows(const Batch& b, RowFn fn, int64_t begin, int64_t end, std::vector<double>& scratch,
                std::vector<PointList>& lists, std::vector<char>& refused) {
  const Function& f = *b.f;
  const size_t nresults = f.results.size();
  const size_t ntables = f.tables.size();
  if (b.checks) check_rows(b, begin, end, refused);
  // A table the function only reads is copied once per block; zero curves are converted in
  // place, so each row gets its own copy.
  for (size_t k = 0; k < ntables; ++k) {
    if (b.tables[k].offsets == nullptr && !f.uses_today) lists[k] = b.tables[k].shared;
  }
  // A failed row's results are NaN where the export leaves them untouched (the equity
  // functions); the others write every result whatever the status.
  const bool untouched_on_failure = f.on_failure == OnFailure::kUntouched;
  double* out[8];
  for (int64_t i = begin; i < end; ++i) {
    for (size_t k = 0; k < nresults; ++k) {
      out[k] = b.results[k] != nullptr ? b.results[k] + i : &scratch[k];
    }
    if (b.checks && refused[static_cast<size_t>(i - begin)] != 0) {
      b.statuses[i] = ZELT_ENGINE_REFUSED;
      for (size_t k = 0; k < nresults; ++k) *out[k] = kNaN;
      continue;
    }
    for (size_t k = 0; k < ntables; ++k) {
      const Table& tb = b.tables[k];
      if (tb.offsets != nullptr) {
        fill_list(lists[k], tb.xy, tb.offsets[i], tb.offsets[i + 1] - tb.offsets[i]);
      } else if (f.uses_today) {
        lists[k] = tb.shared;
      }
    }
    const int32_t status = fn(Row(b, i, out, lists.data()));
    b.statuses[i] = status;
    if (status != 0 && untouched_on_failure) {
      for (size_t k = 0; k < nresults; ++k) *out[k] = kNaN;
    }
  }
}

// The cores this process may run on (taskset, cgroup cpusets), at least 1.
unsigned available_cores() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
#endif
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

// Runs work() on this thread and on workers - 1 others, and returns when all have finished.
// When a thread cannot be started, the ones running take every block. On Linux the threads
// get a 1 MB stack, far more than pricing a row needs: glibc keeps the stacks of finished
// threads (up to 40 MB of them) for the next ones, so a call's threads reuse the last call's
// stacks instead of each mapping a fresh 8 MB, which made starting 14 threads take about
// 0.6 ms here rather than 0.25 ms.
template <class Work>
void run_on_threads(unsigned workers, Work& work) {
#if defined(__linux__)
  constexpr size_t kStack = size_t{1} << 20;
  std::vector<pthread_t> started;
  try {
    started.reserve(workers - 1);
  } catch (...) {
  }
  pthread_attr_t attr;
  const bool made = pthread_attr_init(&attr) == 0;
  const bool sized = made && pthread_attr_setstacksize(&attr, kStack) == 0;
  void* (*entry)(void*) = [](void* w) -> void* {
    (*static_cast<Work*>(w))();
    return nullptr;
  };
  for (unsigned t = 1; t < workers && started.size() < started.capacity(); ++t) {
    pthread_t id;
    if (pthread_create(&id, sized ? &attr : nullptr, entry, &work) != 0) break;
    started.push_back(id);
  }
  if (made) pthread_attr_destroy(&attr);
  work();
  for (pthread_t id : started) pthread_join(id, nullptr);
#else
  std::vector<std::thread> pool;
  try {
    pool.reserve(workers - 1);
    for (unsigned t = 1; t < workers; ++t) pool.emplace_back(work);
  } catch (...) {
  }
  work();
  for (std::thread& t : pool) t.join();
#endif
}

int32_t price_batch(const Batch& b, const RowEntry& entry, int32_t threads) {
  const RowFn fn = entry.fn;
  const int64_t n = b.n;
  if (n == 0) return ZELT_ENGINE_OK;
  // A batch of one block runs on the calling thread: no need to ask the system for its cores
  // (a few microseconds, more than a one-row call costs).
  // A count above the cores the process may run on is capped there: more threads than
  // cores only queue for them (INT32_MAX once started thousands).
  unsigned want = threads == 1 || n <= entry.min_block ? 1u : available_cores();
  if (threads > 0) want = std::min(want, static_cast<unsigned>(threads));
  // Blocks small enough to share the work, large enough that taking one costs nothing.
  const int64_t block =
      std::max<int64_t>(entry.min_block, std::min<int64_t>(4096, n / (int64_t{want} * 8)));
  const int64_t nblocks = (n + block - 1) / block;
  const unsigned workers = static_cast<unsigned>(std::min<int64_t>(want, nblocks));
  // The blocks are dealt from one counter, but claim k goes to block (k % workers) * stride +
  // k / workers: the rows fall into one run of `stride` blocks per worker, and threads that
  // claim one after another work in different runs. Each thread thus writes its own stretch
  // of the result columns, and the first touch of fresh result pages (a page fault apiece)
  // is spread over the threads instead of queueing on the page they would all share.
  const int64_t stride = (nblocks + workers - 1) / workers;
  const int64_t claims = stride * workers;
  std::atomic<int64_t> next{0};
  std::atomic<int32_t> error{ZELT_ENGINE_OK};
  auto work = [&]() {
    try {
      std::vector<double> scratch(b.f->results.size());
      std::vector<PointList> lists(b.f->tables.size());
      std::vector<char> refused;
      for (;;) {
        const int64_t k = next.fetch_add(1, std::memory_order_relaxed);
        if (k >= claims) break;
        const int64_t first = (k % workers) * stride + k / workers;
        if (first >= nblocks) continue;
        price_rows(b, fn, first * block, std::min(n, (first + 1) * block), scratch, lists, refused);
      }
    } catch (...) {
      error.store(ZELT_ENGINE_NO_MEMORY);
      next.store(claims);
    }
  };
  if (workers <= 1) {
    work();
  } else {
    run_on_threads(workers, work);
  }
  return error.load();
}

// The catalog's function of that name; nullptr with the call error set when there is none.
const Function* lookup(const char* function, CallError& e) {
  const std::string name = function == nullptr ? std::string() : std::string(function);
  const Function* f = find_function(name);
  if (f == nullptr) fail(e, ZELT_ENGINE_UNKNOWN_FUNCTION, "unknown function '" + name + "'");
  return f;
}

zelt_options defaults() {
  zelt_options o;
  o.today = 0;
  o.today_per_row = nullptr;
  o.threads = 0;
  o.checks = 1;
  o.on_message = nullptr;
  o.message_context = nullptr;
  o.exact = 0;
  return o;
}

// The pricing function of a price call, after the checks that need no column or table: a
// function of that name that is not a display, n not negative, the catalog's result count,
// a thread count not negative. nullptr with the call error set when one fails.
const Function* priced_function(const char* function, int64_t n, int32_t nresults,
                                const zelt_options& o, CallError& e) {
  const Function* f = lookup(function, e);
  if (f == nullptr) return nullptr;
  const std::string& name = f->name;
  if (f->display) {
    fail(e, ZELT_ENGINE_BAD_CALL, name + " is a display function: use zelt_engine_display");
    return nullptr;
  }
  if (n < 0) {
    fail(e, ZELT_ENGINE_BAD_CALL, "n is " + std::to_string(n));
    return nullptr;
  }
  if (nresults != static_cast<int32_t>(f->results.size())) {
    fail(e, ZELT_ENGINE_BAD_CALL,
         name + " has " + std::to_string(f->results.size()) + " results, not " +
             std::to_string(nresults));
    return nullptr;
  }
  if (o.threads < 0) {
    fail(e, ZELT_ENGINE_BAD_CALL,
         "threads is " + std::to_string(o.threads) + ": 0 for all cores, or a count above 0");
    return nullptr;
  }
  return f;
}

int32_t price(const char* function, int64_t n, const zelt_column* columns, int32_t ncolumns,
              const zelt_table* tables, int32_t ntables, const zelt_options* options,
              double* const* results, int32_t nresults, int32_t* statuses, CallError& e) {
  const zelt_options o = options != nullptr ? *options : defaults();
  const Function* f = priced_function(function, n, nresults, o, e);
  if (f == nullptr) return e.code;
  if (n > 0 && (statuses == nullptr || (nresults > 0 && results == nullptr))) {
    return fail(e, ZELT_ENGINE_BAD_CALL, "statuses or results is NULL");
  }
  Batch b;
  const int32_t status = set_up(b, *f, n, columns, ncolumns, tables, ntables, o, e);
  if (status != ZELT_ENGINE_OK) return status;
  b.results = results;
  b.statuses = statuses;
  check_shared(b);
  const int32_t r = price_batch(b, *row_entry(f->name), o.threads);
  if (r != ZELT_ENGINE_OK) return fail(e, r, "out of memory");
  return ZELT_ENGINE_OK;
}

// The rows once under each of nsets sets of tables (curve scenarios), as nsets calls of
// price() would give them, without the caller's taking its interpreter's lock or building a
// call per set: set k's tables are tables[k * ntables ..], its results and statuses the k-th
// stretch of n, its messages rows k * n + i. The clock is read once for every set.
int32_t price_sets(const char* function, int64_t n, const zelt_column* columns, int32_t ncolumns,
                   const zelt_table* tables, int32_t ntables, int32_t nsets,
                   const zelt_options* options, double* const* results, int32_t nresults,
                   int32_t* statuses, CallError& e) {
  if (nsets < 0) return fail(e, ZELT_ENGINE_BAD_CALL, "nsets is " + std::to_string(nsets));
  if (nsets > 0 && ntables > 0 && tables == nullptr) {
    return fail(e, ZELT_ENGINE_BAD_CALL, "tables is NULL with ntables " + std::to_string(ntables));
  }
  zelt_options o = options != nullptr ? *options : defaults();
  // No sets price nothing, but the call is checked as one set's would be.
  if (nsets == 0) return priced_function(function, n, nresults, o, e) == nullptr ? e.code : 0;
  if (o.today == 0) {
    const DayReading clock = today_day_number();
    if (clock.status == 0) {
      const CalendarDate d = from_day_number(clock.day);
      o.today = d.year * 10000 + d.month * 100 + d.day;
    }
  }
  struct Shift {
    zelt_message_fn fn;
    void* context;
    int64_t offset;
  } shift{o.on_message, o.message_context, 0};
  if (o.on_message != nullptr) {
    o.on_message = [](void* context, int64_t row, int32_t severity, const char* text) {
      const Shift& s = *static_cast<const Shift*>(context);
      s.fn(s.context, row < 0 ? row : row + s.offset, severity, text);
    };
    o.message_context = &shift;
  }
  std::vector<double*> set_results(static_cast<size_t>(std::max(nresults, 0)));
  for (int32_t k = 0; k < nsets; ++k) {
    shift.offset = int64_t{k} * n;
    for (int32_t r = 0; r < nresults; ++r) {
      set_results[static_cast<size_t>(r)] =
          results == nullptr || results[r] == nullptr ? nullptr : results[r] + shift.offset;
    }
    const int32_t status = price(
        function, n, columns, ncolumns, tables == nullptr ? nullptr : tables + int64_t{k} * ntables,
        ntables, &o, results == nullptr ? nullptr : set_results.data(), nresults,
        statuses == nullptr ? nullptr : statuses + shift.offset, e);
    if (status != ZELT_ENGINE_OK) {
      e.text = "set " + std::to_string(k) + ": " + e.text;
      return status;
    }
  }
  return ZELT_ENGINE_OK;
}

// ---- Display -------------------------------------------------------------------------------

// A host array of rows x cols doubles holding the caller's cells, copied back after the call.
class GridArray {
 public:
  GridArray(const zelt_grid& g) : g_(g) {
    if (g.rows <= 0 || g.cols <= 0 || g.rows > INT32_MAX || g.cols > INT32_MAX) return;
    SAFEARRAYBOUND bounds[2] = {{static_cast<uint32_t>(g.rows), 0},
                                {static_cast<uint32_t>(g.cols), 0}};
    array_ = SafeArrayCreate(SAFEARRAY_VT_DOUBLE, 2, bounds);
    if (array_ == nullptr) return;
    for (int64_t r = 0; r < g.rows; ++r) {
      for (int64_t c = 0; c < g.cols; ++c) {
        const int32_t at[2] = {static_cast<int32_t>(r), static_cast<int32_t>(c)};
        SafeArrayPutElement(array_, at, &g.cells[r * g.cols + c]);
      }
    }
  }
  GridArray(const GridArray&) = delete;
  GridArray& operator=(const GridArray&) = delete;
  ~GridArray() {
    if (array_ != nullptr) SafeArrayDestroy(array_);
  }
  bool ok() const { return array_ != nullptr; }
  SAFEARRAY** ref() { return &array_; }
  void copy_back() {
    for (int64_t r = 0; r < g_.rows; ++r) {
      for (int64_t c = 0; c < g_.cols; ++c) {
        const int32_t at[2] = {static_cast<int32_t>(r), static_cast<int32_t>(c)};
        SafeArrayGetElement(array_, at, &g_.cells[r * g_.cols + c]);
      }
    }
  }

 private:
  const zelt_grid& g_;
  SAFEARRAY* array_ = nullptr;
};

// Rows of each grid that hold the whole tree of these steps (at least the export's least).
void display_rows(const Function& f, int32_t steps, int64_t* rows) {
  if (f.name == "equity_tree_display") {
    const int64_t s = steps < 1 ? 1 : std::min<int64_t>(steps, 100000);
    rows[0] = std::max<int64_t>(169, (s + 1) * (s + 2) / 2);
    rows[1] = std::max<int64_t>(13, s + 3);
    rows[2] = 7;
  } else {
    rows[0] = 121;
    rows[1] = 11;
    rows[2] = 21;
  }
}

int32_t display(const char* function, const zelt_column* columns, int32_t ncolumns,
                const zelt_table* tables, int32_t ntables, const zelt_options* options,
                zelt_grid* grids, int32_t ngrids, int32_t* status, CallError& e) {
  const Function* f = lookup(function, e);
  if (f == nullptr) return e.code;
  const std::string& name = f->name;
  if (!f->display) {
    return fail(e, ZELT_ENGINE_BAD_CALL,
                name + " is not a display function: use zelt_engine_price");
  }
  if (ngrids != static_cast<int32_t>(f->grids.size()) || grids == nullptr || status == nullptr) {
    return fail(e, ZELT_ENGINE_BAD_CALL,
                name + " takes " + std::to_string(f->grids.size()) + " grids and a status");
  }
  std::vector<zelt_grid> ordered(f->grids.size());
  for (int32_t g = 0; g < ngrids; ++g) {
    const std::string gname = grids[g].name == nullptr ? std::string() : grids[g].name;
    size_t k = 0;
    while (k < f->grids.size() && f->parameters[f->grids[k]].name != gname) ++k;
    if (k == f->grids.size()) {
      return fail(e, ZELT_ENGINE_UNKNOWN_ARGUMENT, name + " has no grid '" + gname + "'");
    }
    if (grids[g].rows < 0 || grids[g].cols < 0 ||
        (grids[g].rows > 0 && grids[g].cols > 0 && grids[g].cells == nullptr)) {
      return fail(e, ZELT_ENGINE_BAD_COLUMN, name + ": grid '" + gname + "' has no cells");
    }
    ordered[k] = grids[g];
  }
  const zelt_options o = options != nullptr ? *options : defaults();
  Batch b;
  const int32_t setup = set_up(b, *f, 1, columns, ncolumns, tables, ntables, o, e);
  if (setup != ZELT_ENGINE_OK) return setup;
  check_shared(b);
  int32_t st = 0;
  b.statuses = &st;
  double* no_results[1] = {nullptr};
  b.results = no_results;
  std::vector<char> refused;
  if (b.checks) {
    check_rows(b, 0, 1, refused);
    if (refused[0] != 0) {
      *status = ZELT_ENGINE_REFUSED;
      return ZELT_ENGINE_OK;
    }
  }
  GridArray g0(ordered[0]), g1(ordered[1]), g2(ordered[2]);
  // A grid of no cells is the export's missing grid; one that cannot be made is memory short.
  for (const zelt_grid& g : ordered) {
    if (g.rows > 0 && g.cols > 0 && (g.rows > INT32_MAX || g.cols > INT32_MAX)) {
      return fail(e, ZELT_ENGINE_BAD_COLUMN,
                  name + ": grid '" + std::string(g.name) + "' is too large");
    }
  }
  if ((ordered[0].rows > 0 && ordered[0].cols > 0 && !g0.ok()) ||
      (ordered[1].rows > 0 && ordered[1].cols > 0 && !g1.ok()) ||
      (ordered[2].rows > 0 && ordered[2].cols > 0 && !g2.ok())) {
    return fail(e, ZELT_ENGINE_NO_MEMORY, "out of memory for the grids");
  }
  PointList table = b.tables[0].shared;
  if (b.tables[0].offsets != nullptr) {
    fill_list(table, b.tables[0].xy, b.tables[0].offsets[0],
              b.tables[0].offsets[1] - b.tables[0].offsets[0]);
  }
  double* none[1] = {nullptr};
  const Row r(b, 0, none, &table);
  if (f->name == "equity_tree_display") {
    st = call_equity_tree_display(r.num(0), r.num(1), r.num(2), r.num(3), r.num(4), r.num(5), table,
                                  r.num(6), r.i32(7), r.i32(8), r.i32(9), r.i32(10), g0.ref(),
                                  g1.ref(), g2.ref());
  } else {
    st = call_tree_bond_display(r.day(), r.num(0), r.num(1), r.num(2), r.i32(3), r.num(4), r.num(5),
                                r.i32(6), r.i32(7), r.i32(8), table, r.num(9), r.num(10), r.i32(11),
                                r.i32(12), g0.ref(), g1.ref(), g2.ref());
  }
  if (g0.ok()) g0.copy_back();
  if (g1.ok()) g1.copy_back();
  if (g2.ok()) g2.copy_back();
  *status = st;
  return ZELT_ENGINE_OK;
}

int32_t display_shape(const char* function, const zelt_column* columns, int32_t ncolumns,
                      int64_t* rows, int64_t* cols, int32_t ngrids, CallError& e) {
  const Function* f = lookup(function, e);
  if (f == nullptr) return e.code;
  const std::string& name = f->name;
  if (!f->display) return fail(e, ZELT_ENGINE_BAD_CALL, name + " is not a display function");
  if (ngrids != static_cast<int32_t>(f->grids.size()) || rows == nullptr || cols == nullptr) {
    return fail(e, ZELT_ENGINE_BAD_CALL,
                name + " has " + std::to_string(f->grids.size()) + " grids");
  }
  int32_t steps = 0;
  const int k = f->scalar_index("steps");
  bool found = false;
  for (int32_t c = 0; c < ncolumns && columns != nullptr; ++c) {
    if (columns[c].name != nullptr && std::string(columns[c].name) == "steps") {
      if (columns[c].ints == nullptr || columns[c].count < 1) {
        return fail(e, ZELT_ENGINE_BAD_COLUMN, name + ": 'steps' is an integer: give ints");
      }
      steps = columns[c].ints[0];
      found = true;
    }
  }
  if (!found)
    steps = static_cast<int32_t>(f->parameters[f->scalars[static_cast<size_t>(k)]].default_value);
  display_rows(*f, steps, rows);
  for (size_t g = 0; g < f->grids.size(); ++g) {
    cols[g] = f->parameters[f->grids[g]].example_cols;
  }
  return ZELT_ENGINE_OK;
}

// Every entry point catches what the C++ library may throw (memory short, mostly).
template <typename Body>
int32_t guarded(char* error, size_t capacity, Body&& body) noexcept {
  CallError e;
  int32_t r;
  try {
    r = body(e);
  } catch (const std::bad_alloc&) {
    r = fail(e, ZELT_ENGINE_NO_MEMORY, "out of memory");
  } catch (...) {
    r = fail(e, ZELT_ENGINE_NO_MEMORY, "out of memory");
  }
  if (r != ZELT_ENGINE_OK) {
    write_error(e, error, capacity);
  } else if (error != nullptr && capacity > 0) {
    error[0] = '\0';
  }
  return r;
}

}  // namespace
}  // namespace zelt::engine

extern "C" {

ZELT_ENGINE_API const char* zelt_engine_version(void) { return zelt::engine::kVersion; }

ZELT_ENGINE_API const char* zelt_engine_catalog_json(void) {
  try {
    return zelt::engine::catalog_json().c_str();
  } catch (...) {
    return "";
  }
}

ZELT_ENGINE_API void zelt_engine_default_options(zelt_options* options) {
  if (options != nullptr) *options = zelt::engine::defaults();
}

ZELT_ENGINE_API int32_t zelt_engine_price(const char* function, int64_t n,
                                          const zelt_column* columns, int32_t ncolumns,
                                          const zelt_table* tables, int32_t ntables,
                                          const zelt_options* options, double* const* results,
                                          int32_t nresults, int32_t* statuses, char* error,
                                          size_t error_capacity) {
  return zelt::engine::guarded(error, error_capacity, [&](zelt::engine::CallError& e) {
    return zelt::engine::price(function, n, columns, ncolumns, tables, ntables, options, results,
                               nresults, statuses, e);
  });
}

ZELT_ENGINE_API int32_t zelt_engine_price_sets(const char* function, int64_t n,
                                               const zelt_column* columns, int32_t ncolumns,
                                               const zelt_table* tables, int32_t ntables,
                                               int32_t nsets, const zelt_options* options,
                                               double* const* results, int32_t nresults,
                                               int32_t* statuses, char* error,
                                               size_t error_capacity) {
  return zelt::engine::guarded(error, error_capacity, [&](zelt::engine::CallError& e) {
    return zelt::engine::price_sets(function, n, columns, ncolumns, tables, ntables, nsets, options,
                                    results, nresults, statuses, e);
  });
}

ZELT_ENGINE_API int32_t zelt_engine_display_shape(const char* function, const zelt_column* columns,
                                                  int32_t ncolumns, int64_t* rows, int64_t* cols,
                                                  int32_t ngrids, char* error,
                                                  size_t error_capacity) {
  return zelt::engine::guarded(error, error_capacity, [&](zelt::engine::CallError& e) {
    return zelt::engine::display_shape(function, columns, ncolumns, rows, cols, ngrids, e);
  });
}

ZELT_ENGINE_API int32_t zelt_engine_display(const char* function, const zelt_column* columns,
                                            int32_t ncolumns, const zelt_table* tables,
                                            int32_t ntables, const zelt_options* options,
                                            zelt_grid* grids, int32_t ngrids, int32_t* status,
                                            char* error, size_t error_capacity) {
  return zelt::engine::guarded(error, error_capacity, [&](zelt::engine::CallError& e) {
    return zelt::engine::display(function, columns, ncolumns, tables, ntables, options, grids,
                                 ngrids, status, e);
  });
}

}  // extern "C"
