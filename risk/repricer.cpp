/*
 * Holds one engine call and prices it again on demand, over all its rows or a chosen subset, with
 * some arguments replaced. The constructor looks the function up in a catalog parsed once from the
 * engine's JSON, checks the columns and tables, and fixes the valuation date. price() then builds
 * a fresh argument list from the stored call plus the overrides and hands it to the engine as one
 * batch. The stored call is left unchanged by a repricing; the scratch buffers and the last error
 * are shared between calls.
 */
#include "risk/repricer.h"

#include <cmath>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>

#include "frame/calendar.h"
#include "risk/parallel_rows.h"

namespace zelt_risk {
namespace {

std::vector<FunctionInfo> read_catalog() {
  std::vector<FunctionInfo> all;
  // The false turns parse exceptions off, so malformed JSON comes back as a discarded value and
  // yields an empty catalog, in which find_function() finds nothing.
  const nlohmann::json j = nlohmann::json::parse(zelt_engine_catalog_json(), nullptr, false);
  if (j.is_discarded() || !j.contains("functions")) return all;
  for (const auto& f : j["functions"]) {
    FunctionInfo info;
    info.name = f.value("name", "");
    info.uses_today = f.value("uses_today", false);
    info.display = f.value("display", false);
    for (const auto& a : f["arguments"])
      info.arguments.push_back(
          {a.value("name", ""), a.value("kind", "") == "number", a.value("unit", "")});
    for (const auto& t : f["tables"]) info.tables.push_back(t.value("name", ""));
    for (const auto& r : f["results"]) info.results.push_back(r.value("name", ""));
    all.push_back(std::move(info));
  }
  return all;
}

const std::vector<FunctionInfo>& catalog() {
  // Built on first use and never changed afterwards, so the pointers find_function() gives out,
  // such as a Repricer's info_, stay valid.
  static const std::vector<FunctionInfo> c = read_catalog();
  return c;
}

}  // namespace

const FunctionInfo::Argument* FunctionInfo::argument(const std::string& n) const {
  for (const Argument& a : arguments)
    if (a.name == n) return &a;
  return nullptr;
}
// When a function has both arguments, "volatility" wins.
const char* FunctionInfo::volatility_argument() const {
  if (argument("volatility")) return "volatility";
  if (argument("yield_volatility")) return "yield_volatility";
  return nullptr;
}
bool FunctionInfo::has_table(const std::string& n) const {
  for (const std::string& t : tables)
    if (t == n) return true;
  return false;
}

const FunctionInfo* find_function(const std::string& function) {
  for (const FunctionInfo& f : catalog())
    if (f.name == function) return &f;
  return nullptr;
}

// On the pricing code's calendar (frame/calendar.h): the same day numbers the exports count
// the days to a payment with.
int32_t add_days(int32_t date, int32_t days) {
  // 20240315 splits into y = 2024, m = 3, d = 15. The range check below lets day 31 through for
  // every month; the round trip through the day number catches the rest.
  const int y = date / 10000, m = (date / 100) % 100, d = date % 100;
  if (date <= 0 || y > 9999 || m < 1 || m > 12 || d < 1 || d > 31) return 0;
  const int j = zelt::to_day_number(d, m, y);
  if (zelt::month_of(j) != m) return 0;  // 31 April and the like
  const zelt::CalendarDate c = zelt::from_day_number(j + days);
  return static_cast<int32_t>(c.year * 10000 + c.month * 100 + c.day);
}

// The constructor calls this only when the options carry no date. On a 0 from here today stays 0,
// and add_days() keeps it 0 under a day shift.
int32_t local_date() {
  const zelt::DayReading r = zelt::day_number_at(zelt::clock_second());
  if (r.status != 0) return 0;  // the engine then reports the date it cannot read
  const zelt::CalendarDate c = zelt::from_day_number(r.day);
  return static_cast<int32_t>(c.year * 10000 + c.month * 100 + c.day);
}

// Stops at the first failed check with error_ and code_ set. After an unknown function info_ is
// null, so info() and price() must not be used unless ok() holds.
Repricer::Repricer(const char* function, int64_t n, const zelt_column* columns, int32_t ncolumns,
                   const zelt_table* tables, int32_t ntables, const zelt_options* options) {
  n_ = n;
  if (function == nullptr || (info_ = find_function(function)) == nullptr) {
    error_ = std::string("unknown function '") + (function ? function : "(null)") + "'";
    code_ = ZELT_ENGINE_UNKNOWN_FUNCTION;
    return;
  }
  if (info_->display) {
    error_ = std::string(function) + " draws a tree and has no price to reprice";
    code_ = ZELT_ENGINE_BAD_CALL;
    return;
  }
  if (n < 0 || (ncolumns > 0 && columns == nullptr) || (ntables > 0 && tables == nullptr)) {
    error_ = "bad call: n must be at least 0 and the column and table arrays given";
    code_ = ZELT_ENGINE_BAD_CALL;
    return;
  }
  // Copies the descriptors only: the names and arrays they point to, like today_per_row in the
  // options, stay the caller's and must outlive this object.
  columns_.assign(columns, columns + (ncolumns > 0 ? ncolumns : 0));
  tables_.assign(tables, tables + (ntables > 0 ? ntables : 0));
  for (const zelt_column& c : columns_) {
    // A count of 1 is a value shared by all rows. With n = 0 an empty column passes, even without
    // arrays.
    if (c.name == nullptr || (c.count != 1 && c.count != n) ||
        (c.count > 0 && !c.values && !c.ints)) {
      error_ = std::string("column '") + (c.name ? c.name : "(null)") + "' must have 1 or " +
               std::to_string(n) + " values";
      code_ = ZELT_ENGINE_BAD_COLUMN;
      return;
    }
  }
  for (const zelt_table& t : tables_) {
    if (t.name == nullptr || (t.points > 0 && t.xy == nullptr) || t.points < 0) {
      error_ = std::string("table '") + (t.name ? t.name : "(null)") + "' has no points array";
      code_ = ZELT_ENGINE_BAD_TABLE;
      return;
    }
  }
  if (options) {
    options_ = *options;
  } else {
    zelt_engine_default_options(&options_);
  }
  // Every batch of one call prices as of the same date: the clock is read once, here.
  if (options_.today == 0) options_.today = local_date();
}

const zelt_column* Repricer::column(const std::string& name) const {
  for (const zelt_column& c : columns_)
    if (name == c.name) return &c;
  return nullptr;
}
const zelt_table* Repricer::table(const std::string& name) const {
  for (const zelt_table& t : tables_)
    if (name == t.name) return &t;
  return nullptr;
}
// An integer column gives NaN too, since its values pointer is null. The row is not range-checked
// and must lie in [0, rows()).
double Repricer::number(const std::string& name, int64_t row) const {
  const zelt_column* c = column(name);
  if (c == nullptr || c->values == nullptr || c->count == 0)
    return std::numeric_limits<double>::quiet_NaN();
  return c->values[c->count == 1 ? 0 : row];
}

// Writes the member scratch buffers and error_, so calls on the same object must not overlap.
int32_t Repricer::price(const std::vector<int64_t>* subset, const Reprice& r,
                        std::vector<double>& out, std::vector<int32_t>& statuses) {
  const int64_t m = subset ? static_cast<int64_t>(subset->size()) : n_;
  // Maps the k-th row priced to the caller's row. A subset may repeat rows: search() lists each
  // row once per grid point, with a different trial value each time.
  auto source = [&](int64_t k) { return subset ? (*subset)[k] : k; };
  out.resize(m);
  statuses.resize(m);
  if (m == 0) return 0;

  // Gathered columns go to scratch buffers kept between calls: a search prices ever smaller
  // subsets of the same rows, so after the first call nothing is allocated.
  const size_t slots = columns_.size() + 2 * tables_.size() + 1;
  // One slot per column, two per table and one for the per-row dates bound what is used below: 3
  // columns and 1 table give 3 + 2 + 1 = 6.
  if (dscratch_.size() < slots) dscratch_.resize(slots);
  if (iscratch_.size() < slots) iscratch_.resize(slots);
  if (oscratch_.size() < slots) oscratch_.resize(slots);
  size_t dused = 0, iused = 0, oused = 0;
  auto overridden = [&](const char* name) {
    for (const NumberOverride& o : r.numbers)
      if (o.name == name) return true;
    for (const IntOverride& o : r.ints)
      if (o.name == name) return true;
    return false;
  };
  // The gathers run on the engine's threads: a million-row subset is otherwise the serial
  // part of an all-core search.
  const int32_t threads = thread_count(options_.threads);
  auto gather = [threads](int64_t count, const auto* from, const auto& index, auto* to) {
    parallel_for(static_cast<size_t>(count), threads, [&](size_t begin, size_t end) {
      for (size_t k = begin; k < end; ++k) to[k] = from[index(static_cast<int64_t>(k))];
    });
  };
  std::vector<zelt_column> cols;
  for (const zelt_column& c : columns_) {
    // The override is appended after this loop, so the name reaches the engine once. An override
    // may also name a column the caller did not give.
    if (overridden(c.name)) continue;
    zelt_column g = c;
    // Shared columns, and every column when there is no subset, go through with the caller's own
    // pointers.
    if (c.count != 1 && subset) {
      g.count = m;
      if (c.values) {
        std::vector<double>& d = dscratch_[dused++];
        d.resize(m);
        gather(m, c.values, source, d.data());
        g.values = d.data();
      } else {
        std::vector<int32_t>& d = iscratch_[iused++];
        d.resize(m);
        gather(m, c.ints, source, d.data());
        g.ints = d.data();
      }
    }
    cols.push_back(g);
  }
  // These point into r without a copy. The sizes are not checked here: each override needs 1 value
  // or one per row priced.
  for (const NumberOverride& o : r.numbers)
    cols.push_back(
        {o.name.c_str(), o.values.data(), nullptr, static_cast<int64_t>(o.values.size())});
  for (const IntOverride& o : r.ints)
    cols.push_back(
        {o.name.c_str(), nullptr, o.values.data(), static_cast<int64_t>(o.values.size())});

  std::vector<zelt_table> tabs;
  for (const zelt_table& t : tables_) {
    bool replaced = false;
    for (const TableOverride& o : r.tables) replaced = replaced || o.name == t.name;
    if (replaced) continue;
    zelt_table g = t;
    // Row i owns points row_offsets[i] up to row_offsets[i + 1], each an x, y pair, hence the
    // factor 2. With offsets {0, 2, 5} and subset {1, 0}, row 1's three points are copied first,
    // then row 0's two, and off becomes {0, 3, 5}.
    if (t.row_offsets && subset) {
      std::vector<double>& xy = dscratch_[dused++];
      std::vector<int64_t>& off = oscratch_[oused++];
      xy.clear();
      off.assign(1, 0);
      for (int64_t k = 0; k < m; ++k) {
        const int64_t i = source(k);
        xy.insert(xy.end(), t.xy + 2 * t.row_offsets[i], t.xy + 2 * t.row_offsets[i + 1]);
        off.push_back(static_cast<int64_t>(xy.size() / 2));
      }
      // Taken only after the last insert, because a growing vector moves its data.
      g.xy = xy.data();
      g.points = off.back();
      g.row_offsets = off.data();
    }
    tabs.push_back(g);
  }
  for (const TableOverride& o : r.tables)
    tabs.push_back({o.name.c_str(), o.xy.data(), static_cast<int64_t>(o.xy.size() / 2),
                    o.offsets.empty() ? nullptr : o.offsets.data()});

  zelt_options opt = options_;
  // Only this copy loses the handler; options_ keeps it, and search() reports its failed rows
  // through it.
  if (!r.forward_messages) {
    opt.on_message = nullptr;
    opt.message_context = nullptr;
  }
  if (r.day_shift != 0) opt.today = add_days(options_.today, r.day_shift);
  // Rebuilt in the order of the rows priced, since the engine sees row k and not source(k). A row
  // date of 0 is passed on as 0.
  if (options_.today_per_row) {
    std::vector<int32_t>& dates = iscratch_[iused++];
    dates.resize(m);
    for (int64_t k = 0; k < m; ++k) {
      const int32_t d = options_.today_per_row[source(k)];
      dates[k] = d == 0 ? 0 : add_days(d, r.day_shift);
    }
    opt.today_per_row = dates.data();
  }

  std::vector<double*> results(info_->results.size(), nullptr);
  if (!results.empty()) results[0] = out.data();
  char message[512] = {0};
  const int32_t rc = zelt_engine_price(
      info_->name.c_str(), m, cols.data(), static_cast<int32_t>(cols.size()), tabs.data(),
      static_cast<int32_t>(tabs.size()), &opt, results.data(), static_cast<int32_t>(results.size()),
      statuses.data(), message, sizeof message);
  // A later success does not clear error_ or code_, so the returned status is what tells whether
  // this call worked.
  if (rc != 0) {
    error_ = message;
    code_ = rc;
  }
  return rc;
}

}  // namespace zelt_risk
