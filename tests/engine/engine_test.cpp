// The engine against the exports, bit for bit, over the whole catalog and the example book on
// several dates (the exports under a clock pinned by faketime, the engine given the date);
// per-row dates, broadcast against full columns, shared against per-row tables, one thread
// against all; the checks' refusals and warnings with their messages; call errors.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cases.h"
#include "zelt_engine.h"

namespace zelt_engine_test {
namespace {

using zelt::engine::Function;
using zelt::engine::Kind;

// ---- Pricing a group of cases through the engine ----------------------------------------

struct EngineRun {
  // The result of the call as a whole; each row has its own status in rows.
  int32_t call = 0;
  std::string error;
  std::vector<Outcome> rows;
};

// One engine call over cases of one function that give the same arguments and tables. Given
// scalars go as full columns (or, with broadcast, as one value when every row agrees); given
// tables per row (or, with share_tables, once when every row agrees).
EngineRun engine_price(const std::vector<const Case*>& cases, zelt_options options,
                       bool broadcast = false, bool share_tables = false) {
  // The first case stands for the group: its function, and which scalars and tables are given. The
  // list must not be empty, and the other cases must have the same ones given, as groups_of
  // arranges.
  const Function& f = *cases.front()->f;
  const int64_t n = static_cast<int64_t>(cases.size());
  std::vector<zelt_column> columns;
  // One inner vector per scalar, made up front. The columns keep pointers into these vectors, so
  // each is filled completely before its data() is taken and is not touched again until the call
  // is over.
  std::vector<std::vector<double>> numbers(f.scalars.size());
  std::vector<std::vector<int32_t>> ints(f.scalars.size());
  for (size_t k = 0; k < f.scalars.size(); ++k) {
    // An argument left to its default gets no column at all, so the engine has to fill it in.
    if (!cases.front()->scalars[k]) continue;
    const bool number = f.parameters[f.scalars[k]].kind == Kind::kNumber;
    bool same = true;
    for (const Case* c : cases) {
      if (number) {
        numbers[k].push_back(*c->scalars[k]);
      } else {
        ints[k].push_back(static_cast<int32_t>(*c->scalars[k]));
      }
      // A NaN does not equal even itself, so a column that starts with one is sent in full.
      same = same && *c->scalars[k] == *cases.front()->scalars[k];
    }
    // The array holds n values either way; a count of 1 tells the engine to use the first for
    // every row.
    const int64_t count = broadcast && same ? 1 : n;
    columns.push_back({f.parameters[f.scalars[k]].name.c_str(),
                       number ? numbers[k].data() : nullptr, number ? nullptr : ints[k].data(),
                       count});
  }
  std::vector<zelt_table> tables;
  std::vector<std::vector<double>> xy(f.tables.size());
  std::vector<std::vector<int64_t>> offsets(f.tables.size());
  for (size_t k = 0; k < f.tables.size(); ++k) {
    if (!cases.front()->tables[k]) continue;
    bool same = true;
    for (const Case* c : cases) same = same && *c->tables[k] == *cases.front()->tables[k];
    // A null offsets pointer marks one table that serves all rows.
    if (share_tables && same) {
      for (const auto& p : *cases.front()->tables[k]) {
        xy[k].push_back(p.first);
        xy[k].push_back(p.second);
      }
      tables.push_back({f.parameters[f.tables[k]].name.c_str(), xy[k].data(),
                        static_cast<int64_t>(xy[k].size() / 2), nullptr});
      continue;
    }
    offsets[k].push_back(0);
    for (const Case* c : cases) {
      for (const auto& p : *c->tables[k]) {
        xy[k].push_back(p.first);
        xy[k].push_back(p.second);
      }
      // Offsets count points, not doubles. Rows with 3, 0 and 2 points give {0, 3, 3, 5}, and the
      // equal neighbours show that the second row's table is empty.
      offsets[k].push_back(static_cast<int64_t>(xy[k].size() / 2));
    }
    tables.push_back({f.parameters[f.tables[k]].name.c_str(), xy[k].data(),
                      static_cast<int64_t>(xy[k].size() / 2), offsets[k].data()});
  }
  // The engine writes one array per result, each with a value for every row.
  std::vector<std::vector<double>> results(f.results.size(), std::vector<double>(cases.size()));
  std::vector<double*> pointers;
  for (auto& r : results) pointers.push_back(r.data());
  std::vector<int32_t> statuses(cases.size());
  char error[256] = {};
  EngineRun run;
  run.call = zelt_engine_price(
      f.name.c_str(), n, columns.data(), static_cast<int32_t>(columns.size()), tables.data(),
      static_cast<int32_t>(tables.size()), &options, pointers.data(),
      static_cast<int32_t>(pointers.size()), statuses.data(), error, sizeof error);
  run.error = error;
  // Turns the result columns into one Outcome per row. After a failed call these rows mean
  // nothing, so callers look at call first.
  for (size_t i = 0; i < cases.size(); ++i) {
    Outcome o;
    o.status = statuses[i];
    for (auto& r : results) o.results.push_back(r[i]);
    run.rows.push_back(o);
  }
  return run;
}

// Cases grouped so that each group can go in one engine call: same function, same scalars
// given, same tables given.
std::vector<std::vector<size_t>> groups_of(const std::vector<Case>& cases) {
  std::map<std::string, std::vector<size_t>> groups;
  for (size_t i = 0; i < cases.size(); ++i) {
    // The key is the name followed by one digit per scalar and per table: a function f with three
    // scalars, the last defaulted, and one table given has the key "f:110:1".
    std::string key = cases[i].f->name + ":";
    for (const auto& s : cases[i].scalars) key += s ? '1' : '0';
    key += ':';
    for (const auto& t : cases[i].tables) key += t ? '1' : '0';
    // Positions are kept instead of cases, so that engine_all can put each outcome back in its
    // place.
    groups[key].push_back(i);
  }
  std::vector<std::vector<size_t>> out;
  for (auto& g : groups) out.push_back(g.second);
  return out;
}

// Every case priced through the engine, in case order; dates per row when given.
std::vector<Outcome> engine_all(const std::vector<Case>& cases, zelt_options options,
                                const std::vector<int32_t>* row_dates = nullptr) {
  std::vector<Outcome> out(cases.size());
  for (const std::vector<size_t>& g : groups_of(cases)) {
    std::vector<const Case*> group;
    std::vector<int32_t> dates;
    for (size_t i : g) {
      group.push_back(&cases[i]);
      // Collected in the order of the group, so that entry j of today_per_row belongs to row j of
      // this call and not to row j of the full list.
      if (row_dates != nullptr) dates.push_back((*row_dates)[i]);
    }
    // A copy for each group, because the pointer to dates is good only within this pass of the
    // loop.
    zelt_options o = options;
    if (row_dates != nullptr) o.today_per_row = dates.data();
    const EngineRun run = engine_price(group, o);
    // A failed group is reported and the others still run; ASSERT_EQ cannot be used in a function
    // that returns a value.
    EXPECT_EQ(run.call, 0) << cases[g.front()].label << ": " << run.error;
    for (size_t j = 0; j < g.size(); ++j) out[g[j]] = run.rows[j];
  }
  return out;
}

// Catalog first, then book. The export runner's rows are matched to this list by position, so both
// sides need the same order.
std::vector<Case> all_cases() {
  std::vector<Case> cases = catalog_cases();
  for (const Case& c : book_cases(ZELT_BOOK)) cases.push_back(c);
  return cases;
}

// The exports' outcomes with the clock pinned to date (yyyymmdd): one per case, and one per
// display function (its status and every grid cell, in order).
struct ExportRun {
  std::vector<Outcome> rows;
  std::map<std::string, Outcome> displays;
};

// Runs the export runner as a child process under faketime and parses what it prints. The pinned
// clock applies to the child alone; this process keeps the real date.
ExportRun exports_on(int32_t date, size_t expected) {
  char stamp[32];
  // 20261225 splits into 2026, 12 and 25 and gives "2026-12-25 12:00:00".
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d 12:00:00", date / 10000, date / 100 % 100,
                date % 100);
  // faketime preloads its library; under AddressSanitizer the runner must accept that.
  const char* asan = std::getenv("ASAN_OPTIONS");
  // Options already set in the environment are kept, and the extra one is appended after a colon.
  const std::string command = std::string("ASAN_OPTIONS='") + (asan != nullptr ? asan : "") +
                              ":verify_asan_link_order=0' " + ZELT_FAKETIME + " '" + stamp + "' " +
                              ZELT_EXPORT_RUNNER + " " + ZELT_LIBRARY_PATH + " " + ZELT_BOOK;
  ExportRun run;
  FILE* pipe = popen(command.c_str(), "r");
  // An empty run makes expect_same fail on the differing sizes, so a runner that did not start
  // cannot pass unnoticed.
  if (pipe == nullptr) return run;
  std::string text;
  char buffer[65536];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    text.append(buffer, got);
  // Called only after the output has been read to its end; it waits for the child and returns its
  // exit status, so a crash halfway also fails the test.
  EXPECT_EQ(pclose(pipe), 0) << command;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    std::string first;
    in >> first;
    std::string display;
    // Every line opens with a word, then come a status and the results as hex bits. After
    // "display" the function's name stands before the status.
    if (first == "display") in >> display;
    Outcome o;
    in >> o.status;
    std::string bits;
    while (in >> bits) o.results.push_back(from_hex_bits(bits));
    if (display.empty()) {
      run.rows.push_back(o);
    } else {
      run.displays[display] = o;
    }
  }
  // A missing or extra line would shift the rows after it, so the count is checked before they are
  // compared.
  EXPECT_EQ(run.rows.size(), expected) << command;
  return run;
}

// A display function's typical call through the engine, grids as call_export_display makes
// them; the cells of every grid in order.
Outcome engine_display(const Function& f, const zelt_options& options) {
  // Both vectors have their full size before the columns point at their elements, so these
  // addresses hold for the whole function.
  std::vector<double> numbers(f.scalars.size());
  std::vector<int32_t> ints(f.scalars.size());
  std::vector<zelt_column> columns;
  for (size_t k = 0; k < f.scalars.size(); ++k) {
    const auto& p = f.parameters[f.scalars[k]];
    numbers[k] = p.example;
    ints[k] = static_cast<int32_t>(p.example);
    const bool number = p.kind == Kind::kNumber;
    columns.push_back(
        {p.name.c_str(), number ? &numbers[k] : nullptr, number ? nullptr : &ints[k], 1});
  }
  // Only the first table is passed, and three grids are assumed below; a display function with
  // another layout would need changes here.
  const auto& t = f.parameters[f.tables[0]];
  std::vector<double> xy;
  for (const auto& point : t.example_points) {
    xy.push_back(point.first);
    xy.push_back(point.second);
  }
  const zelt_table table = {t.name.c_str(), xy.data(),
                            static_cast<int64_t>(t.example_points.size()), nullptr};
  int64_t rows[3], cols[3];
  // Asks the engine for the grid shapes first. They must equal the catalog's example shapes, which
  // are the sizes allocated for the call below.
  EXPECT_EQ(
      zelt_engine_display_shape(f.name.c_str(), columns.data(),
                                static_cast<int32_t>(columns.size()), rows, cols, 3, nullptr, 0),
      0);
  std::vector<std::vector<double>> cells(3);
  zelt_grid grids[3];
  for (size_t g = 0; g < 3; ++g) {
    const auto& p = f.parameters[f.grids[g]];
    EXPECT_EQ(rows[g], p.example_rows) << f.name << " " << p.name;
    EXPECT_EQ(cols[g], p.example_cols) << f.name << " " << p.name;
    // The same starting value as on the export side, so a cell that neither side writes compares
    // equal and a cell that only one side writes shows up.
    cells[g].assign(static_cast<size_t>(p.example_rows * p.example_cols), -7.0);
    grids[g] = {p.name.c_str(), cells[g].data(), p.example_rows, p.example_cols};
  }
  Outcome o;
  char error[256] = {};
  EXPECT_EQ(
      zelt_engine_display(f.name.c_str(), columns.data(), static_cast<int32_t>(columns.size()),
                          &table, 1, &options, grids, 3, &o.status, error, sizeof error),
      0)
      << error;
  // The grids are joined end to end, so the result number in a failure message is a cell's
  // position in the joined list.
  for (const auto& g : cells) o.results.insert(o.results.end(), g.begin(), g.end());
  return o;
}

// Unlike ==, this tells 0.0 from -0.0 and accepts two NaNs when their bits agree.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Compares outcomes row by row; every difference is printed with the case and the values.
void expect_same(const std::vector<Case>& cases, const std::vector<Outcome>& want,
                 const std::vector<Outcome>& got, const std::string& context) {
  // The loop indexes both lists by case, so differing sizes end the comparison here.
  ASSERT_EQ(want.size(), got.size()) << context;
  int shown = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    // The status, the number of results and then the bits must agree; the inner loop stops at the
    // first difference.
    bool same = want[i].status == got[i].status && want[i].results.size() == got[i].results.size();
    for (size_t k = 0; same && k < want[i].results.size(); ++k) {
      same = same_bits(want[i].results[k], got[i].results[k]);
    }
    if (same) continue;
    std::ostringstream m;
    // Seventeen significant digits are enough to tell any two different doubles apart, so the
    // printed values differ wherever the numbers do.
    m.precision(17);
    m << context << ", " << cases[i].label << ": status " << want[i].status << " (export) vs "
      << got[i].status << " (engine);";
    // At most eight results are listed for a case, which matters for display grids with many
    // cells.
    int listed = 0;
    for (size_t k = 0; k < want[i].results.size() && k < got[i].results.size() && listed < 8; ++k) {
      if (same_bits(want[i].results[k], got[i].results[k])) continue;
      m << " result " << k << ": " << want[i].results[k] << " vs " << got[i].results[k] << ";";
      ++listed;
    }
    ADD_FAILURE() << m.str();
    // Stops after twenty differing cases, so one widespread difference does not flood the log.
    if (++shown == 20) return;
  }
}

zelt_options options_on(int32_t date, int32_t threads = 0, int32_t checks = 0) {
  zelt_options o;
  // Defaults are filled in first, so fields not set below, such as the message handler and the
  // per-row dates, have defined values. The checks stay off unless asked for, because the
  // comparisons with the exports need unusual values priced rather than refused.
  zelt_engine_default_options(&o);
  o.today = date;
  o.threads = threads;
  o.checks = checks;
  return o;
}

// ---- The catalog ---------------------------------------------------------------------------

TEST(Catalog, AgreesWithTheHeaderAndTheExportedNames) {
  for (const std::string& problem : zelt::engine::check_catalog()) ADD_FAILURE() << problem;
  std::ifstream names(ZELT_NAMES_FILE);
  std::set<std::string> exported;
  std::string name;
  while (names >> name) {
    // rfind with position 0 looks at the start of the name only, so other symbols in the file are
    // ignored.
    if (name.rfind("ZQ_", 0) == 0) exported.insert(name);
  }
  std::set<std::string> described;
  for (const Function& f : zelt::engine::catalog()) described.insert(f.export_name);
  // Comparing whole sets catches both an export without a catalog entry and an entry without an
  // export.
  EXPECT_EQ(exported, described);

  const nlohmann::json j = nlohmann::json::parse(zelt_engine_catalog_json());
  EXPECT_EQ(j["version"], zelt_engine_version());
  // Adding a function to the catalog means changing this number, and the checks on entry 0 below
  // rely on black_scholes staying first.
  ASSERT_EQ(j["functions"].size(), 24u);
  const nlohmann::json& bs = j["functions"][0];
  EXPECT_EQ(bs["name"], "black_scholes");
  EXPECT_EQ(bs["uses_today"], false);
  EXPECT_EQ(bs["results"].size(), 6u);
  EXPECT_EQ(bs["arguments"][5]["name"], "volatility");
  EXPECT_EQ(bs["arguments"][5]["domain"], "positive");
  EXPECT_EQ(bs["tables"][0]["name"], "dividends");
  for (const nlohmann::json& f : j["functions"]) {
    const Function* c = zelt::engine::find_function(f["name"]);
    ASSERT_NE(c, nullptr) << f["name"];
    EXPECT_EQ(f["parameters"].size(), c->parameters.size()) << f["name"];
    // The "grids" key must be there for display functions and absent for the rest.
    EXPECT_EQ(f["display"], f.contains("grids")) << f["name"];
  }
}

// The engine library defines only zelt_engine_* symbols.
TEST(Catalog, TheEngineExportsOnlyItsOwnNames) {
  const std::string command = std::string("nm -D --defined-only ") + ZELT_ENGINE_LIBRARY_PATH;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> defined;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    char type = 0;
    char name[400] = {0};
    unsigned long long address = 0;
    // A defined symbol is printed as address, type and name; lines that do not have all three are
    // passed over. The width 399 leaves room for the terminator in name.
    if (std::sscanf(line, "%llx %c %399s", &address, &type, name) == 3) defined.insert(name);
  }
  pclose(pipe);
  const std::set<std::string> expected = {"zelt_engine_catalog_json", "zelt_engine_default_options",
                                          "zelt_engine_display",      "zelt_engine_display_shape",
                                          "zelt_engine_price",        "zelt_engine_price_sets",
                                          "zelt_engine_version"};
  // The sets must be equal, so a new entry point has to be added to this list, and a helper that
  // becomes visible by accident fails the test.
  EXPECT_EQ(defined, expected);
}

// ---- Bit for bit against the exports -------------------------------------------------------

// Every function's cases and the example book, on each date: the engine given the date, the
// exports under faketime. Then one engine call with a different date on each row.
TEST(EngineMatchesExports, OverTheCatalogAndTheBookOnEachDate) {
  const std::vector<Case> cases = all_cases();
  // Guards against a catalog or book that loaded almost nothing, with which the comparisons below
  // would pass while proving little.
  ASSERT_GT(cases.size(), 500u);
  const std::vector<int32_t>& dates = comparison_dates();
  std::vector<std::vector<Outcome>> by_date;
  for (int32_t date : dates) {
    const ExportRun run = exports_on(date, cases.size());
    // Kept for the two checks after this loop, which reuse these outcomes without running the
    // exports again.
    by_date.push_back(run.rows);
    expect_same(cases, run.rows, engine_all(cases, options_on(date)), "on " + std::to_string(date));
    // The display functions' grids, cell by cell.
    for (const Function& f : zelt::engine::catalog()) {
      if (!f.display) continue;
      const auto found = run.displays.find(f.name);
      ASSERT_NE(found, run.displays.end()) << f.name;
      // expect_same takes only the label from this case, for its message, so scalars and tables
      // stay empty.
      Case c;
      c.f = &f;
      c.label = f.name + " grids";
      expect_same({c}, {found->second}, {engine_display(f, options_on(date))},
                  "on " + std::to_string(date));
    }
  }
  // The dates matter: some interest-rate row moves between two of them.
  bool moved = false;
  for (size_t i = 0; i < cases.size() && !moved; ++i) {
    // Compares the first date with 20280228. NaN differs from NaN, so rows whose first result is
    // NaN are left out; otherwise they would look as if they had moved.
    moved = !by_date[0][i].results.empty() && by_date[0][i].results != by_date[4][i].results &&
            !std::isnan(by_date[0][i].results[0]);
  }
  EXPECT_TRUE(moved);

  std::vector<int32_t> row_dates(cases.size());
  std::vector<Outcome> want(cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    // The dates are dealt out in turn: row 8 of the list gets dates[8 % 6], which is 20270131, and
    // its expected outcome is row 8 of that date's run.
    row_dates[i] = dates[i % dates.size()];
    want[i] = by_date[i % dates.size()][i];
  }
  // The options also carry dates[0] as the common date, so this passes only if the dates per row
  // take precedence over it.
  expect_same(cases, want, engine_all(cases, options_on(dates[0]), &row_dates), "per-row dates");
}

// No date: the engine reads today's local date once, as the export does.
TEST(EngineMatchesExports, TodayWhenNoDateIsGiven) {
  // RTLD_LOCAL keeps the library's symbols out of the lookup for other libraries. The exports are
  // reached through dlsym by their names.
  void* lib = dlopen(ZELT_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  std::vector<Case> cases;
  for (const Case& c : book_cases(ZELT_BOOK)) cases.push_back(c);
  std::vector<Outcome> want;
  // Called in this process without faketime, so the exports read the real date, just as the engine
  // does for date 0.
  for (const Case& c : cases) want.push_back(call_export(dlsym(lib, c.f->export_name.c_str()), c));
  expect_same(cases, want, engine_all(cases, options_on(0)), "today");
  // The outcomes are copies held in vectors, so the library can be unloaded once the exports have
  // been called.
  dlclose(lib);
}

// ---- The shapes of a call: broadcast, shared tables, threads --------------------------------

// A batch whose rows differ in one argument only, priced with every other argument broadcast
// and its table shared, then with full columns and per-row tables, on 1 thread and on all.
TEST(EngineBatches, BroadcastSharedAndThreadedGiveTheSameBits) {
  for (const char* name : {"black_scholes", "swap", "tree_cap", "equity_tree"}) {
    const Function& f = *zelt::engine::find_function(name);
    const std::vector<Case> pool = catalog_cases();
    const Case* base = nullptr;
    for (const Case& c : pool) {
      if (c.f == &f) {
        base = &c;
        break;
      }
    }
    const size_t rows = f.name == "black_scholes" ? 20000 : 300;
    std::vector<Case> cases(rows, *base);
    for (size_t i = 0; i < rows; ++i) {
      cases[i].scalars[0] = *base->scalars[0] * (0.5 + static_cast<double>(i) / rows);
    }
    std::vector<const Case*> group;
    for (const Case& c : cases) group.push_back(&c);
    const EngineRun full = engine_price(group, options_on(20270331, 1));
    const EngineRun shaped = engine_price(group, options_on(20270331, 1), true, true);
    const EngineRun threaded = engine_price(group, options_on(20270331, 0), true, true);
    ASSERT_EQ(full.call, 0) << full.error;
    expect_same(cases, full.rows, shaped.rows, std::string(name) + " broadcast, shared");
    expect_same(cases, full.rows, threaded.rows, std::string(name) + " all threads");
    // Thread counts that do not divide the blocks: every block is still priced once.
    for (int32_t threads : {3, 7, 16, std::numeric_limits<int32_t>::max()}) {
      const EngineRun run = engine_price(group, options_on(20270331, threads));
      expect_same(cases, full.rows, run.rows,
                  std::string(name) + " " + std::to_string(threads) + " threads");
    }
  }
}

// The threads of this process now, from /proc/self/status.
int threads_running() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return -1;
}

// A thread count above the cores the process may run on is capped there: on two cores,
// INT32_MAX threads price a batch of 2,000 equity-tree rows (one a block, each refused, so
// each row's message can count the threads running) with one thread beside the caller's,
// where uncapped they started one a block.
TEST(EngineBatches, ThreadsAreCappedAtTheCoresTheProcessMayUse) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  cpu_set_t two;
  CPU_ZERO(&two);
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &two);
      ++taken;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
  constexpr int64_t kRows = 2000;
  const std::vector<double> volatility(kRows, -0.2);  // a column, so refused row by row
  const double one[1] = {1};
  const double hundred[1] = {100};
  const int32_t call[1] = {1};
  const zelt_column columns[] = {{"spot", hundred, nullptr, 1},
                                 {"strike", hundred, nullptr, 1},
                                 {"rate", one, nullptr, 1},
                                 {"maturity", one, nullptr, 1},
                                 {"volatility", volatility.data(), nullptr, kRows},
                                 {"is_call", nullptr, call, 1}};
  const int before = threads_running();
  int most = 0;
  zelt_options o = options_on(20270331, std::numeric_limits<int32_t>::max(), 1);
  o.on_message = [](void* context, int64_t, int32_t, const char*) {
    int& m = *static_cast<int*>(context);
    m = std::max(m, threads_running());
  };
  o.message_context = &most;
  std::vector<int32_t> statuses(kRows, 7);
  char error[200] = "";
  const int32_t r = zelt_engine_price("equity_tree", kRows, columns, 6, nullptr, 0, &o,
                                      std::vector<double*>(4, nullptr).data(), 4, statuses.data(),
                                      error, sizeof error);
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  ASSERT_EQ(r, ZELT_ENGINE_OK) << error;
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), ZELT_ENGINE_REFUSED), kRows);
  EXPECT_LE(most, before + 1) << "threads running on a two-core affinity, " << before
                              << " before the call";
}

// ---- The checks ----------------------------------------------------------------------------

struct Message {
  // The row in the batch, or -1 when the message is about the whole call.
  int64_t row;
  int32_t severity;
  std::string text;
};

// The message handler given to the engine. The context is the vector to append to, and the text is
// copied into a std::string, so the message outlives the engine's buffer.
void collect(void* context, int64_t row, int32_t severity, const char* text) {
  static_cast<std::vector<Message>*>(context)->push_back({row, severity, text});
}

// Curve scenarios in one call: each set of tables gives what a call of its own gives, bit for
// bit, and its messages name its rows after the sets before it.
TEST(EngineBatches, EachSetOfTablesPricesAsItsOwnCall) {
  const double maturity[3] = {2, 5, 10};
  const double coupon[3] = {0.04, 0.05, 0.06};
  const double principal[1] = {100};
  const int32_t frequency[1] = {2};
  const zelt_column columns[] = {{"bond_maturity", maturity, nullptr, 3},
                                 {"coupon_rate", coupon, nullptr, 3},
                                 {"principal", principal, nullptr, 1},
                                 {"frequency", nullptr, frequency, 1}};
  // The last set warns (rates given as percentages) for every row.
  const double base[] = {1, 0.03, 5, 0.04, 10, 0.045};
  const double up[] = {1, 0.04, 5, 0.05, 10, 0.055};
  const double per_row[] = {1, 0.03, 1, 0.035, 10, 0.05, 1, 0.03};
  const int64_t offsets[] = {0, 2, 4, 4};  // the third row has no curve: it fails alone
  const double percent[] = {1, 3, 5, 4, 10, 4.5};
  const zelt_table sets[] = {{"zero_curve", base, 3, nullptr},
                             {"zero_curve", up, 3, nullptr},
                             {"zero_curve", per_row, 4, offsets},
                             {"zero_curve", percent, 3, nullptr}};
  constexpr int kSets = 4;
  std::vector<double> together(3 * kSets, -1);
  std::vector<int32_t> statuses(3 * kSets, 99);
  std::vector<Message> messages;
  zelt_options o = options_on(20270331, 1, 1);
  o.on_message = collect;
  o.message_context = &messages;
  double* out[] = {together.data()};
  char error[256];
  ASSERT_EQ(zelt_engine_price_sets("bond_price", 3, columns, 4, sets, 1, kSets, &o, out, 1,
                                   statuses.data(), error, sizeof error),
            0)
      << error;
  for (int k = 0; k < kSets; ++k) {
    double alone[3];
    int32_t status[3];
    std::vector<Message> own;
    o.message_context = &own;
    double* one[] = {alone};
    ASSERT_EQ(zelt_engine_price("bond_price", 3, columns, 4, &sets[k], 1, &o, one, 1, status, error,
                                sizeof error),
              0)
        << error;
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(std::memcmp(&alone[i], &together[3 * k + i], sizeof(double)), 0)
          << "set " << k << " row " << i << ": " << alone[i] << " alone, " << together[3 * k + i]
          << " in the sets";
      EXPECT_EQ(status[i], statuses[3 * k + i]) << "set " << k << " row " << i;
    }
    for (const Message& m : own) {
      const int64_t row = m.row < 0 ? m.row : m.row + 3 * k;
      bool found = false;
      for (const Message& t : messages) found |= t.row == row && t.text == m.text;
      EXPECT_TRUE(found) << "set " << k << ": \"" << m.text << "\" (row " << m.row
                         << ") not given as row " << row;
    }
  }
  EXPECT_NE(statuses[3 * 2 + 2], 0) << "the row without a curve in set 2";
  EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const Message& m) {
    return m.row == 3 * 2 + 2 && m.severity == ZELT_ENGINE_REFUSAL;
  })) << "the refusal of set 2's row 2 does not name row 8";
  EXPECT_FALSE(messages.empty()) << "the percentages of set 3 were not warned of";
  // No sets prices nothing; a negative count, and a fault in a later set, are call errors that
  // name it.
  EXPECT_EQ(zelt_engine_price_sets("bond_price", 3, columns, 4, sets, 1, 0, &o, out, 1,
                                   statuses.data(), error, sizeof error),
            0);
  // ... but its function, result count and options are checked as one set's would be.
  EXPECT_EQ(zelt_engine_price_sets("bond_prize", 3, columns, 4, sets, 1, 0, &o, out, 1,
                                   statuses.data(), error, sizeof error),
            ZELT_ENGINE_UNKNOWN_FUNCTION);
  EXPECT_STREQ(error, "unknown function 'bond_prize'");
  EXPECT_EQ(zelt_engine_price_sets("bond_price", 3, columns, 4, sets, 1, 0, &o, out, 2,
                                   statuses.data(), error, sizeof error),
            ZELT_ENGINE_BAD_CALL);
  EXPECT_STREQ(error, "bond_price has 1 results, not 2");
  zelt_options negative = o;
  negative.threads = -4;
  EXPECT_EQ(zelt_engine_price_sets("bond_price", 3, columns, 4, sets, 1, 0, &negative, out, 1,
                                   statuses.data(), error, sizeof error),
            ZELT_ENGINE_BAD_CALL);
  EXPECT_STREQ(error, "threads is -4: 0 for all cores, or a count above 0");
  EXPECT_EQ(zelt_engine_price_sets("bond_price", 3, columns, 4, sets, 1, -1, &o, out, 1,
                                   statuses.data(), error, sizeof error),
            ZELT_ENGINE_BAD_CALL);
  EXPECT_STREQ(error, "nsets is -1");
  const zelt_table broken[] = {sets[0], {"zero_curve", nullptr, 3, nullptr}};
  EXPECT_EQ(zelt_engine_price_sets("bond_price", 3, columns, 4, broken, 1, 2, &o, out, 1,
                                   statuses.data(), error, sizeof error),
            ZELT_ENGINE_BAD_TABLE);
  EXPECT_EQ(std::string(error).rfind("set 1: ", 0), 0u) << error;
}

// Row 1 of a two-row batch gets the bad value; row 0 stays typical.
TEST(EngineChecks, RefuseOrWarnNamingTheArgumentAndRow) {
  const double nan = std::nan("");
  const double inf = HUGE_VAL;
  struct Row {
    const char* function;
    const char* argument;  // a scalar, or a table name
    double value;          // the scalar's value
    std::vector<std::pair<double, double>> table;
    int32_t severity;  // 2 refused, 1 warned (and priced)
    const char* message;
  };
  // Each message is looked for as a part of the engine's text, so an entry may give only its
  // beginning, as the one for yield_volatility does.
  const std::vector<Row> table = {
      {"black_scholes", "volatility", -0.2, {}, 2, "volatility must be above 0 (got -0.2)"},
      {"black_scholes", "volatility", 0.0, {}, 2, "volatility must be above 0 (got 0)"},
      {"black_scholes", "volatility", -0.0, {}, 2, "volatility must be above 0 (got -0)"},
      {"black_scholes", "volatility", inf, {}, 2, "volatility must be a finite number (got inf)"},
      {"black_scholes", "volatility", nan, {}, 2, "volatility must be a finite number (got nan)"},
      {"black_scholes", "volatility", -inf, {}, 2, "volatility must be a finite number (got -inf)"},
      {"black_scholes", "strike", -inf, {}, 2, "strike must be a finite number (got -inf)"},
      {"black_scholes", "spot", nan, {}, 2, "spot must be a finite number (got nan)"},
      {"barrier", "barrier", inf, {}, 2, "barrier must be a finite number (got inf)"},
      {"black_bond_option", "yield_volatility", -1, {}, 2, "yield_volatility must be above 0"},
      {"tree_cap", "volatility", 0, {}, 2, "volatility must be above 0 (got 0)"},
      {"swap", "zero_curve", 0, {}, 2, "zero_curve has no points"},
      {"swap", "zero_curve", 0, {{1, 0.04}, {nan, 0.05}}, 2, "zero_curve point 2 must be finite"},
      {"black_scholes", "dividends", 0, {{0.5, inf}}, 2, "dividends point 1 must be finite"},
      {"bond_price",
       "zero_curve",
       0,
       {{1, 4.5}, {5, 5.0}},
       1,
       "zero_curve rate 4.5 at 1 years is above 1: rates are decimals: did you mean 0.045?"},
  };
  for (const Row& t : table) {
    const Function& f = *zelt::engine::find_function(t.function);
    Case base;
    // The list is a temporary that ends with the loop, so the typical case is copied out of it.
    for (const Case& c : catalog_cases()) {
      if (c.f == &f) {
        base = c;
        break;
      }
    }
    Case bad = base;
    // A negative index means the name is not a scalar, and then it is looked up among the tables.
    const int k = f.scalar_index(t.argument);
    if (k >= 0) {
      bad.scalars[static_cast<size_t>(k)] = t.value;
    } else {
      bad.tables[static_cast<size_t>(f.table_index(t.argument))] = t.table;
    }
    // Both rows go in one call with full columns, so the fault belongs to row 1 and not to the
    // whole call.
    const std::vector<const Case*> rows = {&base, &bad};
    std::vector<Message> messages;
    zelt_options checked = options_on(20270331, 1, 1);
    checked.on_message = collect;
    checked.message_context = &messages;
    const EngineRun run = engine_price(rows, checked);
    ASSERT_EQ(run.call, 0) << run.error;
    // Exactly one message: the typical row must raise none, and the bad value must not be reported
    // twice.
    ASSERT_EQ(messages.size(), 1u) << t.function << " " << t.argument;
    EXPECT_EQ(messages[0].row, 1) << t.message;
    EXPECT_EQ(messages[0].severity, t.severity) << t.message;
    EXPECT_NE(messages[0].text.find(t.message), std::string::npos)
        << "got \"" << messages[0].text << "\", want \"" << t.message << "\"";
    EXPECT_EQ(run.rows[0].status, 0) << t.message;

    // Unchecked, the row gets what the export gives those values.
    const EngineRun unchecked = engine_price(rows, options_on(20270331, 1, 0));
    // A refusal gives its own status and NaN in place of a price. The same row without checks must
    // not get that status, which shows that it comes from the checks.
    if (t.severity == 2) {
      EXPECT_EQ(run.rows[1].status, ZELT_ENGINE_REFUSED) << t.message;
      EXPECT_TRUE(std::isnan(run.rows[1].results[0])) << t.message;
      EXPECT_NE(unchecked.rows[1].status, ZELT_ENGINE_REFUSED) << t.message;
    } else {
      // A warning only informs: both rows must have the same bits with and without the checks.
      expect_same({base, bad}, unchecked.rows, run.rows, t.message);
    }
  }
}

// Black-Scholes, checked, over spot and volatility columns of n values or one for every row
// (strike and maturity 1, rate 0, a call): the messages and the row statuses.
struct CheckedRun {
  std::vector<Message> messages;
  std::vector<int32_t> statuses;
};
CheckedRun checked_black_scholes(const std::vector<double>& spot, const std::vector<double>& vol) {
  // The longer column sets the number of rows; the other must have the same length or a single
  // value.
  const size_t n = std::max(spot.size(), vol.size());
  const double one[1] = {1};
  const double zero[1] = {0};
  const int32_t call[1] = {1};
  const zelt_column columns[] = {
      {"spot", spot.data(), nullptr, static_cast<int64_t>(spot.size())},
      {"strike", one, nullptr, 1},
      {"rate", zero, nullptr, 1},
      {"maturity", one, nullptr, 1},
      {"volatility", vol.data(), nullptr, static_cast<int64_t>(vol.size())},
      {"is_call", nullptr, call, 1}};
  CheckedRun run;
  run.statuses.resize(n);
  zelt_options o = options_on(0, 0, 1);
  o.on_message = collect;
  o.message_context = &run.messages;
  std::vector<double> price(n);
  // Only the first result is wanted; the other pointers are null, yet the count passed is still
  // six, as the function requires.
  double* results[6] = {price.data(), nullptr, nullptr, nullptr, nullptr, nullptr};
  EXPECT_EQ(zelt_engine_price("black_scholes", static_cast<int64_t>(n), columns, 6, nullptr, 0, &o,
                              results, 6, run.statuses.data(), nullptr, 0),
            0);
  return run;
}

// The checks read each double's bits: the smallest subnormal and the largest double are
// above 0 and finite, so neither is refused, whatever the price then is.
TEST(EngineChecks, TheExtremeFiniteValuesAreNotRefused) {
  // One spot for four volatilities, so each volatility is checked in a row of its own. Rows may
  // fail in pricing; only the refusal status is ruled out.
  const CheckedRun run = checked_black_scholes(
      {100}, {std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::min(), 1e300,
              std::numeric_limits<double>::max()});
  // The text after << is evaluated only when the check fails, and then there is at least one
  // message for front() to return.
  EXPECT_TRUE(run.messages.empty()) << run.messages.front().text;
  for (int32_t s : run.statuses) EXPECT_NE(s, ZELT_ENGINE_REFUSED);
}

// A value every row shares is checked once: one message for the call (row -1), every row
// refused.
TEST(EngineChecks, SharedValuesAreCheckedOnceForTheCall) {
  // Three spots but a single volatility, so the fault belongs to no row in particular.
  const CheckedRun run = checked_black_scholes({90, 100, 110}, {-0.1});
  ASSERT_EQ(run.messages.size(), 1u);
  EXPECT_EQ(run.messages[0].row, -1);
  EXPECT_EQ(run.messages[0].text, "volatility must be above 0 (got -0.1), for every row");
  for (int32_t s : run.statuses) EXPECT_EQ(s, ZELT_ENGINE_REFUSED);
}

// ---- Call errors ---------------------------------------------------------------------------

TEST(EngineCalls, ErrorsNameTheFault) {
  const double two[2] = {100, 100};
  const double one[1] = {1};
  const int32_t flag[1] = {1};
  const int32_t date[2] = {20270231, 0};
  const zelt_column good[] = {{"spot", two, nullptr, 2},       {"strike", one, nullptr, 1},
                              {"rate", one, nullptr, 1},       {"maturity", one, nullptr, 1},
                              {"volatility", one, nullptr, 1}, {"is_call", nullptr, flag, 1}};
  const zelt_column wrong_length[] = {{"spot", two, nullptr, 2}, {"strike", two, nullptr, 3}};
  const zelt_column unknown[] = {{"spott", one, nullptr, 1}};
  const zelt_column as_ints[] = {{"spot", nullptr, flag, 1}};
  const zelt_column missing[] = {{"spot", two, nullptr, 2}};
  const zelt_column twice[] = {{"spot", two, nullptr, 2}, {"spot", two, nullptr, 2}};
  const zelt_table bad_table[] = {{"dividends", nullptr, 2, nullptr}};
  const zelt_table unknown_table[] = {{"curve", one, 0, nullptr}};
  zelt_options bad_date = options_on(20270229);
  zelt_options bad_row_date = options_on(0);
  bad_row_date.today_per_row = date;
  const zelt_options fine = options_on(0);
  const zelt_options negative_threads = options_on(0, -1);
  struct Row {
    const char* function;
    const zelt_column* columns;
    int32_t ncolumns;
    const zelt_table* tables;
    int32_t ntables;
    const zelt_options* options;
    int32_t nresults;
    int32_t code;
    const char* message;
  };
  const std::vector<Row> table = {
      {"black_schole", good, 6, nullptr, 0, &fine, 6, ZELT_ENGINE_UNKNOWN_FUNCTION,
       "unknown function 'black_schole'"},
      {"black_scholes", unknown, 1, nullptr, 0, &fine, 6, ZELT_ENGINE_UNKNOWN_ARGUMENT,
       "black_scholes has no argument 'spott'"},
      {"black_scholes", good, 6, unknown_table, 1, &fine, 6, ZELT_ENGINE_UNKNOWN_ARGUMENT,
       "black_scholes has no table 'curve'"},
      {"black_scholes", wrong_length, 2, nullptr, 0, &fine, 6, ZELT_ENGINE_BAD_COLUMN,
       "column 'strike' has 3 values for 2 rows"},
      {"black_scholes", as_ints, 1, nullptr, 0, &fine, 6, ZELT_ENGINE_BAD_COLUMN,
       "'spot' is a number"},
      {"black_scholes", twice, 2, nullptr, 0, &fine, 6, ZELT_ENGINE_BAD_COLUMN,
       "column 'spot' is given twice"},
      {"black_scholes", missing, 1, nullptr, 0, &fine, 6, ZELT_ENGINE_MISSING_ARGUMENT,
       "black_scholes needs the argument 'strike'"},
      {"black_scholes", good, 6, bad_table, 1, &fine, 6, ZELT_ENGINE_BAD_TABLE,
       "table 'dividends' has 2 points and no xy array"},
      {"black_scholes", good, 6, nullptr, 0, &bad_date, 6, ZELT_ENGINE_BAD_DATE,
       "today 20270229 is not a calendar date"},
      {"black_scholes", good, 6, nullptr, 0, &bad_row_date, 6, ZELT_ENGINE_BAD_DATE,
       "today_per_row[0] = 20270231"},
      {"black_scholes", good, 6, nullptr, 0, &fine, 1, ZELT_ENGINE_BAD_CALL,
       "black_scholes has 6 results, not 1"},
      {"swap", nullptr, 0, nullptr, 0, &fine, 1, ZELT_ENGINE_MISSING_ARGUMENT,
       "swap needs the argument 'swap_start'"},
      {"tree_bond_display", nullptr, 0, nullptr, 0, &fine, 0, ZELT_ENGINE_BAD_CALL,
       "tree_bond_display is a display function"},
      {"black_scholes", good, 6, nullptr, 0, &negative_threads, 6, ZELT_ENGINE_BAD_CALL,
       "threads is -1: 0 for all cores, or a count above 0"},
  };
  for (const Row& t : table) {
    double out[6][2];
    double* results[6] = {out[0], out[1], out[2], out[3], out[4], out[5]};
    int32_t statuses[2] = {7, 7};
    char error[200];
    const int32_t r =
        zelt_engine_price(t.function, 2, t.columns, t.ncolumns, t.tables, t.ntables, t.options,
                          results, t.nresults, statuses, error, sizeof error);
    EXPECT_EQ(r, t.code) << t.message << " (got \"" << error << "\")";
    EXPECT_NE(std::string(error).find(t.message), std::string::npos)
        << "got \"" << error << "\", want \"" << t.message << "\"";
    EXPECT_EQ(statuses[0], 7) << "a call error writes no row: " << t.message;
  }
  // An empty batch is a call like any other, its columns without arrays.
  const zelt_column empty[] = {
      {"spot", nullptr, nullptr, 0},       {"strike", nullptr, nullptr, 0},
      {"rate", nullptr, nullptr, 0},       {"maturity", nullptr, nullptr, 0},
      {"volatility", nullptr, nullptr, 0}, {"is_call", nullptr, nullptr, 0}};
  double* none[6] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  EXPECT_EQ(zelt_engine_price("black_scholes", 0, empty, 6, nullptr, 0, nullptr, none, 6, nullptr,
                              nullptr, 0),
            ZELT_ENGINE_OK);
  // A message longer than the buffer is cut and still terminated.
  char small[8];
  EXPECT_EQ(zelt_engine_price("nothing_of_the_kind", 0, nullptr, 0, nullptr, 0, nullptr, nullptr, 0,
                              nullptr, small, sizeof small),
            ZELT_ENGINE_UNKNOWN_FUNCTION);
  EXPECT_STREQ(small, "unknown");
}

// ---- Display -------------------------------------------------------------------------------

// No date: the display functions' grids are the export's on today's date.
TEST(EngineDisplay, GridsMatchTheExportToday) {
  void* lib = dlopen(ZELT_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  for (const Function& f : zelt::engine::catalog()) {
    if (!f.display) continue;
    // The exports run in this process on the real date, matching the engine call with date 0
    // below.
    const DisplayOutcome d = call_export_display(dlsym(lib, f.export_name.c_str()), f);
    EXPECT_EQ(d.status, 0) << f.name;
    Outcome want;
    want.status = d.status;
    // Joins the grids in the same order as engine_display does, so cell k is the same cell on both
    // sides.
    for (const auto& g : d.grids) want.results.insert(want.results.end(), g.begin(), g.end());
    Case c;
    c.f = &f;
    c.label = f.name + " grids";
    expect_same({c}, {want}, {engine_display(f, options_on(0))}, "today");
  }
  dlclose(lib);
}

// ---- The exact mode ------------------------------------------------------------------------

// The closed forms that read the normal distribution; the other functions use none.
bool reads_the_normal(const std::string& name) {
  static const std::set<std::string> closed_forms = {"black_scholes",
                                                     "barrier",
                                                     "compound",
                                                     "lookback",
                                                     "average_price",
                                                     "chooser",
                                                     "binary",
                                                     "black_bond_option",
                                                     "black_swap_option",
                                                     "black_cap",
                                                     "vorlex_bond_option",
                                                     "vorlex_swap_option",
                                                     "vorlex_cap"};
  return closed_forms.count(name) > 0;
}

// The largest currency amount among a case's arguments (at least 1): what an error of N or M
// is multiplied by in a price.
double currency_scale(const Case& c) {
  double scale = 1;
  for (size_t k = 0; k < c.f->scalars.size(); ++k) {
    const zelt::engine::Parameter& p = c.f->parameters[c.f->scalars[k]];
    if (p.unit == "currency") scale = std::max(scale, std::fabs(resolved(c, k)));
  }
  return scale;
}

TEST(ExactMode, MovesTheClosedFormsByNoMoreThanTheApproximationsErrors) {
  // Over the catalog's cases and the example book: the exact mode gives the default's statuses,
  // the same bits on one thread as on all, the same bits as the default where no normal
  // distribution is read, and elsewhere results within the stored approximations' stated errors
  // (frame/normal.h: N within 8.4e-8, M within 8.3e-6) times the amounts they multiply (a
  // price holds a few such terms, and a bond or cap option a sum over its payments).
  const std::vector<Case> cases = all_cases();
  zelt_options o = options_on(20270331);
  const std::vector<Outcome> library = engine_all(cases, o);
  o.exact = 1;
  const std::vector<Outcome> exact = engine_all(cases, o);
  o.threads = 1;
  const std::vector<Outcome> one_thread = engine_all(cases, o);
  int moved = 0;
  int shown = 0;
  for (size_t i = 0; i < cases.size() && shown < 20; ++i) {
    const Case& c = cases[i];
    const Outcome& e = exact[i];
    const Outcome& l = library[i];
    // A compound option whose bounds of M are infinite (a spot or a strike of 0, an expiry
    // today): Drezner's quadrature gives NaN and the default -9, the exact M its limit, a margin
    // or 0, and so a price.
    const bool limit = c.f->name == "compound" && l.status == -9 && std::isnan(l.results[0]) &&
                       e.status == 0 && std::isfinite(e.results[0]);
    if (limit) continue;
    EXPECT_EQ(e.status, l.status) << c.label;
    const double bound = (c.f->name == "compound" ? 8.3e-6 : 8.4e-8) * 16 * currency_scale(c);
    for (size_t k = 0; k < e.results.size(); ++k) {
      const double a = e.results[k];
      const double b = l.results[k];
      EXPECT_EQ(hex_bits(a), hex_bits(one_thread[i].results[k])) << c.label << " result " << k;
      if (hex_bits(a) == hex_bits(b) || (std::isnan(a) && std::isnan(b))) continue;
      ++moved;
      const bool within = reads_the_normal(c.f->name) && std::fabs(a - b) <= bound;
      if (!within) {
        ++shown;
        ADD_FAILURE() << c.label << " result " << k << ": exact " << a << ", default " << b
                      << ", difference " << a - b << ", bound " << bound
                      << (reads_the_normal(c.f->name) ? "" : " (reads no normal distribution)");
      }
    }
  }
  EXPECT_GT(moved, 0) << "the exact mode changed no result";
}

// Grids whose cell count overflows 64 bits are refused by name, with or without cells, and
// nothing is priced (rows * cols was once formed before the check: undefined behaviour).
TEST(EngineDisplay, GridsTooLargeToCountAreRefused) {
  const double hundred[1] = {100};
  const double one[1] = {1};
  const int32_t call[1] = {1};
  const zelt_column columns[] = {{"spot", hundred, nullptr, 1},   {"strike", hundred, nullptr, 1},
                                 {"rate", one, nullptr, 1},       {"maturity", one, nullptr, 1},
                                 {"volatility", one, nullptr, 1}, {"is_call", nullptr, call, 1}};
  double cell = 0;
  double times[13] = {};
  double parameters[7] = {};
  const int64_t huge = std::numeric_limits<int64_t>::max() / 2;
  struct Row {
    double* cells;
    const char* message;
  };
  for (const Row& t : {Row{&cell, "equity_tree_display: grid 'node_grid' is too large"},
                       Row{nullptr, "equity_tree_display: grid 'node_grid' has no cells"}}) {
    zelt_grid grids[] = {{"node_grid", t.cells, huge, 4},
                         {"time_grid", times, 13, 1},
                         {"parameter_grid", parameters, 7, 1}};
    int32_t status = 7;
    char error[200] = "";
    EXPECT_EQ(zelt_engine_display("equity_tree_display", columns, 6, nullptr, 0, nullptr, grids, 3,
                                  &status, error, sizeof error),
              ZELT_ENGINE_BAD_COLUMN);
    EXPECT_STREQ(error, t.message);
    EXPECT_EQ(status, 7) << t.message;
  }
}

}  // namespace
}  // namespace zelt_engine_test
