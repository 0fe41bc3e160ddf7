// The book streams: records are read a batch at a time (the next batch is read while this one
// is priced, and the one before is written meanwhile), each batch is priced on every core, and
// its rows are written in input order. Memory stays bounded by a few batches whatever the
// length of the book.
#include "book.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <future>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>
#include <unordered_map>

#include "catalog.h"
#include "csv.h"
#include "invocation.h"
#include "output.h"
#include "pool.h"
#include "tables.h"
#include "usage_error.h"
#include "valuation_date.h"
#include "zelt.h"
#include "zelt_engine.h"

namespace zelt_cli {
namespace {

std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

std::string column_name(std::string_view given) {
  std::string s(trim(given));
  for (char& c : s) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c == '_') c = '-';
  }
  if (s.rfind("--", 0) == 0) s = s.substr(2);
  return s;
}

// The columns every result row has, whatever its command.
const std::vector<std::string> kResultColumns = {"price", "value", "delta", "gamma",
                                                 "vega",  "theta", "rho"};

// What a header column means to one command.
enum class Role : uint8_t { kNone, kValue, kOn, kOff, kDirty };
struct Cell {
  Role role = Role::kNone;
  uint16_t arg = 0;  // the argument it sets
};

// How each header column feeds one command's arguments.
struct Plan {
  const ExportEntry* entry = nullptr;
  std::vector<Cell> cells;  // one per header column
};

// A flag's cell: true, false, or a usage error.
bool truth(std::string_view value, bool* ok) {
  const auto is = [value](std::string_view word) {
    return value.size() == word.size() &&
           std::equal(value.begin(), value.end(), word.begin(), [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) == b;
           });
  };
  *ok = true;
  if (is("1") || is("true") || is("yes") || is("y") || is("x")) return true;
  if (is("0") || is("false") || is("no") || is("n")) return false;
  *ok = false;
  return false;
}

struct Header {
  std::vector<std::string> names;
  int command = -1, id = -1, today = -1;
  std::vector<bool> ignored;                    // unknown columns
  std::unordered_map<std::string, Plan> plans;  // by command
  bool has_tables = false;                      // some column holds a table for some command

  const Plan* find(std::string_view command) const {
    // Books hold long runs of one command: the thread's last answer is tried first.
    thread_local const Header* last_header = nullptr;
    thread_local const std::string* last_name = nullptr;
    thread_local const Plan* last_plan = nullptr;
    if (last_header == this && *last_name == command) return last_plan;
    for (const auto& [name, plan] : plans) {
      if (name == command) {
        last_header = this;
        last_name = &name;
        last_plan = &plan;
        return &plan;
      }
    }
    return nullptr;
  }
};

Header read_header(const CsvBatch& batch, const std::string& where, bool strict) {
  Header h;
  const CsvBatch::Record& rec = batch.records.at(0);
  CsvFields fields;
  split_record(batch.record(rec), fields);
  if (!fields.error.empty())
    throw UsageError(where + ":" + std::to_string(rec.line) + ": " + fields.error);
  std::set<std::string> known = {"command", "id", "today", "dirty"};
  for (const ExportEntry& e : export_table()) {
    for (const ArgSpec& a : e.args) {
      if (!a.option.empty()) known.insert(a.option);
      if (!a.off_option.empty()) known.insert(a.off_option);
    }
  }
  std::vector<std::string> unknown;
  for (uint32_t k = 0; k < fields.fields.size(); ++k) {
    const std::string name = column_name(fields.fields[k]);
    for (size_t j = 0; j < h.names.size(); ++j) {
      if (h.names[j] == name && !name.empty()) {
        throw UsageError(where + ":" + std::to_string(rec.line) + ": column " +
                         std::to_string(k + 1) + " (" + name + ") repeats column " +
                         std::to_string(j + 1));
      }
    }
    h.names.push_back(name);
    h.ignored.push_back(known.count(name) == 0);
    if (h.ignored.back())
      unknown.push_back(name.empty() ? "(column " + std::to_string(k + 1) + ", no name)" : name);
    if (name == "command") h.command = static_cast<int>(k);
    if (name == "id") h.id = static_cast<int>(k);
    if (name == "today") h.today = static_cast<int>(k);
  }
  if (h.command < 0)
    throw UsageError(where + ":" + std::to_string(rec.line) + ": the header has no command column");
  if (!unknown.empty()) {
    std::string list;
    for (const std::string& u : unknown) list += (list.empty() ? "" : ", ") + u;
    if (strict) throw UsageError(where + ": unknown columns (--strict): " + list);
    std::cerr << "zelt book: " << where << ": ignoring unknown column"
              << (unknown.size() > 1 ? "s " : " ") << list << " (--strict makes this an error)\n";
  }
  for (const ExportEntry& e : export_table()) {
    Plan p;
    p.entry = &e;
    p.cells.resize(h.names.size());
    for (size_t k = 0; k < h.names.size(); ++k) {
      const std::string& n = h.names[k];
      if (e.command == "bond-price" && n == "dirty") p.cells[k].role = Role::kDirty;
      for (size_t i = 0; i < e.args.size(); ++i) {
        const ArgSpec& a = e.args[i];
        if (a.kind == Kind::kGrid || a.kind == Kind::kResult) continue;
        if (a.kind == Kind::kFlag && a.option == n)
          p.cells[k] = {Role::kOn, static_cast<uint16_t>(i)};
        else if (a.kind == Kind::kFlag && a.off_option == n)
          p.cells[k] = {Role::kOff, static_cast<uint16_t>(i)};
        else if (a.kind != Kind::kFlag && a.option == n)
          p.cells[k] = {Role::kValue, static_cast<uint16_t>(i)};
        if (a.kind == Kind::kTable && a.option == n) h.has_tables = true;
      }
    }
    h.plans.emplace(e.command, std::move(p));
  }
  return h;
}

// Table cells (a curve file, inline points) are read once per distinct text and shared by
// every row and thread; each thread keeps the ones it has used, so that the lock is taken once
// per table and thread.
class TableCache {
 public:
  struct Loaded {
    Points points;
    std::string error;
  };
  explicit TableCache(std::string base_dir) : base_dir_(std::move(base_dir)) {}
  const Loaded& get(const ArgSpec& a, std::string_view text) {
    thread_local std::map<std::pair<const TableCache*, std::string>, std::shared_ptr<const Loaded>>
        mine;
    std::string key = a.option + '\n' + std::string(text);
    auto& slot = mine[{this, key}];
    if (slot) return *slot;
    std::lock_guard<std::mutex> lock(mutex_);
    auto& shared = all_[key];
    if (!shared) {
      auto loaded = std::make_shared<Loaded>();
      try {
        std::string x;
        std::string y;
        table_columns(a, &x, &y);
        loaded->points = read_table(std::string(text), base_dir_, a.option, x, y);
      } catch (const UsageError& err) {
        loaded->error = err.what();
      }
      shared = std::move(loaded);
    }
    slot = shared;
    return *slot;
  }

 private:
  std::string base_dir_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const Loaded>> all_;
};

std::string where_column(const Header& h, size_t k) {
  return "column " + std::to_string(k + 1) + " (" + h.names[k] + ")";
}

class RowError : public UsageError {
 public:
  using UsageError::UsageError;
};

// A number cell: from_chars for the common case, the table reader's rules for the rest.
bool number_cell(std::string_view text, double* v) {
  const char* b = text.data();
  const char* e = b + text.size();
  if (b != e && *b == '+') ++b;
  const auto r = std::from_chars(b, e, *v);
  if (r.ec == std::errc() && r.ptr == e) return true;
  return parse_number(std::string(text), *v);
}

bool integer_cell(std::string_view text, int32_t* v) {
  const char* b = text.data();
  const char* e = b + text.size();
  if (b != e && *b == '+') ++b;
  const auto r = std::from_chars(b, e, *v);
  return r.ec == std::errc() && r.ptr == e;
}

// The rows of one command within a chunk, as columns: one per argument.
struct Group {
  const ExportEntry* entry = nullptr;
  std::vector<uint32_t> rows;                // index of each row in the chunk
  std::vector<std::vector<double>> numbers;  // [argument][row], number arguments
  std::vector<std::vector<int32_t>>
      integers;  // [argument][row], integer, flag and choice arguments
  std::vector<std::vector<const Points*>> tables;  // [argument][row], table arguments
  std::vector<int32_t> today;                      // yyyymmdd per row
};

// One row's outcome, as the output shows it.
struct RowResult {
  int64_t line = 0;
  std::string_view id, command;  // into the batch's text, or into kept
  std::string kept[2];           // id and command when they were unquoted into scratch
  bool usage_error = false;
  std::string error;    // usage error, or why the row was refused
  std::string warning;  // priced, with a remark on an input
  bool available = true;
  int32_t status = 0;
  int32_t today = 0;
  const ExportEntry* entry = nullptr;
  double results[8] = {};  // by kResultColumns index
  uint8_t present = 0;     // bit k: results[k] was written
};

int result_index(const std::string& name) {
  for (size_t k = 0; k < kResultColumns.size(); ++k) {
    if (kResultColumns[k] == name) return static_cast<int>(k);
  }
  return -1;
}

const Points kNoPoints;

// Parses one record into its group's columns, or throws RowError naming the column.
void parse_row(const CsvFields& fields, const Header& h, TableCache& tables, int32_t book_today,
               RowResult& out, std::vector<Group>& groups, uint32_t index) {
  if (!fields.error.empty()) throw RowError(fields.error);
  const uint32_t count = static_cast<uint32_t>(fields.fields.size());
  if (count > h.names.size()) {
    throw RowError("the row has " + std::to_string(count) + " fields, the header " +
                   std::to_string(h.names.size()));
  }
  const Plan* plan = h.find(out.command);
  if (plan == nullptr) {
    throw RowError(out.command.empty() ? "no command"
                                       : "unknown command '" + std::string(out.command) + "'");
  }
  const auto cell = [&](uint32_t k) {
    return k < count ? trim(fields.fields[k]) : std::string_view();
  };
  // bond-price with dirty set is priced by ZQ_BondPrice2 with its dirty-price flag.
  for (size_t k = 0; k < plan->cells.size(); ++k) {
    if (plan->cells[k].role != Role::kDirty || cell(static_cast<uint32_t>(k)).empty()) continue;
    bool ok = true;
    if (truth(cell(static_cast<uint32_t>(k)), &ok)) plan = &h.plans.at("bond-price2");
    if (!ok) {
      throw RowError(where_column(h, k) + ": '" + std::string(cell(static_cast<uint32_t>(k))) +
                     "' is not one of 1, 0, true, false, yes, no");
    }
  }
  const ExportEntry& e = *plan->entry;
  out.entry = &e;
  out.today = book_today;
  if (h.today >= 0) {
    const std::string_view t = cell(static_cast<uint32_t>(h.today));
    if (!t.empty() && !parse_date(t, &out.today)) {
      throw RowError(where_column(h, static_cast<size_t>(h.today)) + ": '" + std::string(t) +
                     "' is not a date YYYY-MM-DD");
    }
  }
  constexpr size_t kMaxArgs = 32;
  const size_t n = e.args.size();
  double numbers[kMaxArgs] = {};
  int32_t integers[kMaxArgs] = {};
  const Points* tabs[kMaxArgs] = {};
  bool on[kMaxArgs] = {}, off[kMaxArgs] = {}, present[kMaxArgs] = {};
  for (uint32_t k = 0; k < count; ++k) {
    if (static_cast<int>(k) == h.command || static_cast<int>(k) == h.id ||
        static_cast<int>(k) == h.today || h.ignored[k]) {
      continue;
    }
    const std::string_view value = cell(k);
    if (value.empty()) continue;
    const Cell c = plan->cells[k];
    bool ok = true;
    switch (c.role) {
      case Role::kNone:
        throw RowError(where_column(h, k) + " does not apply to " + std::string(out.command));
      case Role::kDirty: break;
      case Role::kOn:
      case Role::kOff:
        // 1 gives the flag's option, 0 its opposite (call 0 is a put).
        if (truth(value, &ok) == (c.role == Role::kOn)) {
          on[c.arg] = true;
        } else {
          off[c.arg] = true;
        }
        if (on[c.arg] && off[c.arg])
          throw RowError(where_column(h, k) + ": contradicts another column of its flag");
        present[c.arg] = true;
        break;
      case Role::kValue: {
        const ArgSpec& a = e.args[c.arg];
        present[c.arg] = true;
        if (a.kind == Kind::kNumber) {
          if (!number_cell(value, &numbers[c.arg])) {
            throw RowError(where_column(h, k) + ": '" + std::string(value) + "' is not a number");
          }
        } else if (a.kind == Kind::kInteger) {
          if (!integer_cell(value, &integers[c.arg])) {
            throw RowError(where_column(h, k) + ": '" + std::string(value) +
                           "' is not a 32-bit integer");
          }
        } else if (a.kind == Kind::kChoice) {
          bool found = false;
          for (const Choice& choice : a.choices) {
            if (value == choice.word || value == std::to_string(choice.code)) {
              integers[c.arg] = choice.code;
              found = true;
            }
          }
          if (!found) {
            std::string words;
            for (const Choice& choice : a.choices) {
              words += (words.empty() ? "" : ", ") + choice.word + " (" +
                       std::to_string(choice.code) + ")";
            }
            throw RowError(where_column(h, k) + ": '" + std::string(value) + "' is not one of " +
                           words);
          }
        } else if (a.kind == Kind::kTable) {
          const TableCache::Loaded& loaded = tables.get(a, value);
          if (!loaded.error.empty()) throw RowError(where_column(h, k) + ": " + loaded.error);
          tabs[c.arg] = &loaded.points;
        }
        break;
      }
    }
    if (!ok) {
      throw RowError(where_column(h, k) + ": '" + std::string(value) +
                     "' is not one of 1, 0, true, false, yes, no");
    }
  }
  // Defaults, as for the subcommands.
  std::string missing;
  int missing_count = 0;
  for (size_t i = 0; i < n; ++i) {
    const ArgSpec& a = e.args[i];
    if (a.kind == Kind::kGrid || a.kind == Kind::kResult) continue;
    if (a.kind == Kind::kFlag && present[i]) integers[i] = on[i] ? 1 : 0;
    if (present[i]) continue;
    switch (a.default_kind) {
      case Default::kRequired:
        missing += (missing.empty() ? "" : ", ") + a.option;
        ++missing_count;
        break;
      case Default::kValue:
        numbers[i] = a.default_value;
        integers[i] = static_cast<int32_t>(a.default_value);
        break;
      case Default::kEmptyTable: tabs[i] = &kNoPoints; break;
      case Default::kFromArgument:
      case Default::kTableGiven: break;
    }
  }
  if (missing_count > 0) {
    throw RowError((missing_count == 1 ? "missing required column " : "missing required columns ") +
                   missing);
  }
  for (size_t i = 0; i < n; ++i) {
    const ArgSpec& a = e.args[i];
    if (present[i] ||
        (a.default_kind != Default::kFromArgument && a.default_kind != Default::kTableGiven))
      continue;
    for (size_t j = 0; j < n; ++j) {
      if (e.args[j].name != a.default_argument) continue;
      if (a.default_kind == Default::kFromArgument)
        numbers[i] = numbers[j];
      else
        integers[i] = (tabs[j] != nullptr && !tabs[j]->empty()) ? 1 : 0;
    }
  }
  Group* g = nullptr;
  for (Group& candidate : groups) {
    if (candidate.entry == &e) g = &candidate;
  }
  if (g == nullptr) {
    groups.emplace_back();
    g = &groups.back();
    g->entry = &e;
    g->numbers.resize(n);
    g->integers.resize(n);
    g->tables.resize(n);
  }
  g->rows.push_back(index);
  g->today.push_back(out.today);
  for (size_t i = 0; i < n; ++i) {
    switch (e.args[i].kind) {
      case Kind::kNumber: g->numbers[i].push_back(numbers[i]); break;
      case Kind::kInteger:
      case Kind::kFlag:
      case Kind::kChoice: g->integers[i].push_back(integers[i]); break;
      case Kind::kTable: g->tables[i].push_back(tabs[i] != nullptr ? tabs[i] : &kNoPoints); break;
      case Kind::kGrid:
      case Kind::kResult: break;
    }
  }
}

struct RowMessages {
  std::vector<RowResult>* rows;
  const Group* group;
};

// The engine's remarks on a row: a refusal becomes the row's error, a warning its remark.
void row_message(void* context, int64_t row, int32_t severity, const char* text) {
  RowMessages* m = static_cast<RowMessages*>(context);
  const size_t n = m->group->rows.size();
  // Row -1: about what the rows share (a group of one row has only that), so about each.
  std::string said(text);
  const std::string every = ", for every row";
  if (row < 0 && said.size() > every.size() &&
      said.compare(said.size() - every.size(), every.size(), every) == 0) {
    said.resize(said.size() - every.size());
  }
  for (size_t i = row < 0 ? 0 : static_cast<size_t>(row);
       i < (row < 0 ? n : std::min(n, static_cast<size_t>(row) + 1)); ++i) {
    RowResult& r = (*m->rows)[m->group->rows[i]];
    std::string& into = severity == ZELT_ENGINE_REFUSAL ? r.error : r.warning;
    into += (into.empty() ? "" : "; ") + said;
  }
}

// Prices a group's rows through the engine in one call, counting them in *done.
void price_group(const Group& g, std::vector<RowResult>& rows, bool checks,
                 std::atomic<int64_t>* done) {
  const ExportEntry& e = *g.entry;
  const size_t n = e.args.size();
  const int64_t count = static_cast<int64_t>(g.rows.size());
  if (e.display != Display::kNone) {
    // The display commands fill grids, one row at a time.
    for (size_t r = 0; r < g.rows.size(); ++r) {
      RowResult& out = rows[g.rows[r]];
      Request request;
      request.entry = &e;
      request.numbers.assign(n, 0.0);
      request.integers.assign(n, 0);
      request.tables.assign(n, Points{});
      request.today = g.today[r];
      request.checks = checks;
      for (size_t i = 0; i < n; ++i) {
        if (!g.numbers[i].empty()) request.numbers[i] = g.numbers[i][r];
        if (!g.integers[i].empty()) request.integers[i] = g.integers[i][r];
        if (!g.tables[i].empty()) request.tables[i] = *g.tables[i][r];
      }
      try {
        const Outcome outcome = run(request);
        out.available = outcome.available;
        out.status = outcome.status;
        if (!outcome.available) out.error = outcome.message;
        for (const std::string& w : outcome.warnings)
          out.warning += (out.warning.empty() ? "" : "; ") + w;
        for (const auto& [name, value] : result_values(outcome)) {
          const int k = result_index(name);
          if (k < 0) continue;
          out.results[k] = value;
          out.present |= static_cast<uint8_t>(1u << k);
        }
      } catch (const UsageError& err) {
        out.usage_error = true;
        out.error = err.what();
      }
    }
    done->fetch_add(count, std::memory_order_relaxed);
    return;
  }
  std::vector<zelt_column> columns;
  std::vector<zelt_table> tables;
  std::vector<std::vector<double>> xy(n);
  std::vector<std::vector<int64_t>> offsets(n);
  size_t nresults = 0;
  for (size_t i = 0; i < n; ++i) {
    const ArgSpec& a = e.args[i];
    switch (a.kind) {
      case Kind::kNumber:
        columns.push_back({a.name.c_str(), g.numbers[i].data(), nullptr, count});
        break;
      case Kind::kInteger:
      case Kind::kFlag:
      case Kind::kChoice:
        columns.push_back({a.name.c_str(), nullptr, g.integers[i].data(), count});
        break;
      case Kind::kTable: {
        // One table per row, as points back to back; rows that share a table share its points.
        const bool shared = std::all_of(g.tables[i].begin(), g.tables[i].end(),
                                        [&](const Points* p) { return p == g.tables[i].front(); });
        if (shared) {
          for (const auto& [x, y] : *g.tables[i].front()) {
            xy[i].push_back(x);
            xy[i].push_back(y);
          }
          tables.push_back(
              {a.name.c_str(), xy[i].data(), static_cast<int64_t>(xy[i].size() / 2), nullptr});
          break;
        }
        offsets[i].push_back(0);
        for (const Points* p : g.tables[i]) {
          for (const auto& [x, y] : *p) {
            xy[i].push_back(x);
            xy[i].push_back(y);
          }
          offsets[i].push_back(static_cast<int64_t>(xy[i].size() / 2));
        }
        tables.push_back({a.name.c_str(), xy[i].data(), offsets[i].back(), offsets[i].data()});
        break;
      }
      case Kind::kGrid: break;
      case Kind::kResult: ++nresults; break;
    }
  }
  std::vector<std::vector<double>> values(nresults, std::vector<double>(g.rows.size()));
  std::vector<double*> results(nresults);
  for (size_t k = 0; k < nresults; ++k) results[k] = values[k].data();
  std::vector<int32_t> statuses(g.rows.size());
  RowMessages messages{&rows, &g};
  zelt_options options;
  zelt_engine_default_options(&options);
  options.today_per_row = g.today.data();
  options.threads = 1;  // the book runs one group per thread
  options.checks = checks ? 1 : 0;
  options.on_message = row_message;
  options.message_context = &messages;
  char error[512] = "";
  const int32_t rc = zelt_engine_price(
      e.function.c_str(), count, columns.data(), static_cast<int32_t>(columns.size()),
      tables.data(), static_cast<int32_t>(tables.size()), &options, results.data(),
      static_cast<int32_t>(nresults), statuses.data(), error, sizeof error);
  if (rc == ZELT_ENGINE_NO_MEMORY) throw std::bad_alloc();
  std::vector<int> column_of;  // each result's column in the output, or -1
  for (const ArgSpec& a : e.args) {
    if (a.kind == Kind::kResult) column_of.push_back(result_index(a.result));
  }
  for (size_t r = 0; r < g.rows.size(); ++r) {
    RowResult& out = rows[g.rows[r]];
    if (rc != ZELT_ENGINE_OK) {
      out.usage_error = true;
      out.error = error;
      continue;
    }
    out.status = statuses[r];
    if (out.status == ZELT_ENGINE_REFUSED) {
      out.available = false;
      if (out.error.empty()) out.error = "refused by the input checks";
      out.error = "refused: " + out.error;
      continue;
    }
    for (size_t k = 0; k < column_of.size(); ++k) {
      const int c = column_of[k];
      if (c >= 0) {
        out.results[c] = values[k][r];
        out.present |= static_cast<uint8_t>(1u << c);
      }
    }
  }
  done->fetch_add(count, std::memory_order_relaxed);
}

void append_number(std::string& out, double v) {
  char b[40];
  const auto r = std::to_chars(b, b + sizeof b, v);
  out.append(b, r.ptr);
}

void append_date(std::string& out, int32_t d) {
  char b[10] = {static_cast<char>('0' + d / 10000000),
                static_cast<char>('0' + d / 1000000 % 10),
                static_cast<char>('0' + d / 100000 % 10),
                static_cast<char>('0' + d / 10000 % 10),
                '-',
                static_cast<char>('0' + d / 1000 % 10),
                static_cast<char>('0' + d / 100 % 10),
                '-',
                static_cast<char>('0' + d / 10 % 10),
                static_cast<char>('0' + d % 10)};
  out.append(b, sizeof b);
}

void csv_header(std::string& out, bool with_id) {
  out += "line";
  if (with_id) out += ",id";
  out += ",command,today,status,message";
  for (const std::string& c : kResultColumns) out += "," + c;
  out += "\n";
}

void csv_row(std::string& out, const RowResult& r, bool with_id) {
  char line[24];
  out.append(line, std::to_chars(line, line + sizeof line, r.line).ptr);
  if (with_id) {
    out += ',';
    write_csv_text(out, r.id);
  }
  out += ',';
  write_csv_text(out, r.command);
  out += ',';
  if (r.today != 0) append_date(out, r.today);
  out += ',';
  if (!r.usage_error && r.available) {
    char status[16];
    out.append(status, std::to_chars(status, status + sizeof status, r.status).ptr);
  }
  out += ',';
  if (r.usage_error || !r.available) {
    write_csv_text(out, r.error);
  } else {
    out += zq_status_message(r.status);
  }
  for (size_t k = 0; k < kResultColumns.size(); ++k) {
    out += ',';
    if (!r.usage_error && r.available && (r.present >> k & 1u) != 0)
      append_number(out, r.results[k]);
  }
  out += '\n';
}

void json_row(std::string& out, const RowResult& r, bool with_id) {
  nlohmann::ordered_json j;
  j["line"] = r.line;
  if (with_id) j["id"] = std::string(r.id);
  j["command"] = std::string(r.command);
  j["today"] =
      r.today != 0 ? nlohmann::ordered_json(format_date(r.today)) : nlohmann::ordered_json(nullptr);
  if (r.usage_error || !r.available) {
    j["status"] = nullptr;
    j["error"] = r.error;
  } else {
    j["status"] = r.status;
    j["message"] = zq_status_message(r.status);
    for (size_t k = 0; k < kResultColumns.size(); ++k) {
      if ((r.present >> k & 1u) == 0) continue;
      const double v = r.results[k];
      j[kResultColumns[k]] =
          std::isfinite(v) ? nlohmann::ordered_json(v) : nlohmann::ordered_json(nullptr);
    }
  }
  out += j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  out += '\n';
}

// A bar on standard error, shown only on a terminal and only once the run has taken a second.
class Progress {
 public:
  Progress(int64_t total_bytes, const std::atomic<int64_t>& rows, const std::atomic<int64_t>& bytes)
      : total_(total_bytes), rows_(rows), bytes_(bytes) {
    if (::isatty(STDERR_FILENO) != 1) return;
    thread_ = std::thread([this] { loop(); });
  }
  ~Progress() { finish(); }
  void finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finished_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (wake_.wait_for(lock, std::chrono::seconds(1), [this] { return finished_; })) return;
    while (true) {
      draw();
      if (wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return finished_; })) break;
    }
    std::cerr << "\r\033[K" << std::flush;
  }
  void draw() {
    const int64_t rows = rows_.load();
    if (total_ > 0) {
      // A file's size is known: the share of its bytes read stands for the share of the work.
      const int width = 40;
      const int filled = static_cast<int>(std::min<int64_t>(width, width * bytes_.load() / total_));
      std::cerr << "\r[" << std::string(filled, '#') << std::string(width - filled, ' ') << "] ";
    } else {
      std::cerr << "\r";
    }
    std::cerr << rows << " instruments" << std::flush;
  }
  int64_t total_;
  const std::atomic<int64_t>& rows_;
  const std::atomic<int64_t>& bytes_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool finished_ = false;
  std::thread thread_;
};

// What one batch gives: its text for the output and for standard error, and the worst outcome.
struct BatchOut {
  std::vector<std::string> chunks;    // output, in order
  std::vector<std::string> messages;  // standard error, in order
  int exit_status = 0;
};

// Rows parsed, priced and formatted together by one thread: at most 256, and fewer in a
// short batch, so that every thread gets a share (a few tree rows can take seconds each).
constexpr size_t kChunkRows = 256;

// The results go out through one file descriptor, many chunks to a system call (writev): the
// kernel then fills the page cache in large pieces, which halves the cost of writing a big
// book to a file against one call for each chunk.
class Output {
 public:
  explicit Output(const std::string& path) {
    if (path.empty() || path == "-") {
      std::fflush(stdout);
      fd_ = STDOUT_FILENO;
    } else {
      // Opened without O_TRUNC: emptying a large earlier file frees its pages, which takes
      // tens of milliseconds, so truncate() does it on the writing thread while the first
      // rows are read and priced.
      fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
      if (fd_ < 0) throw UsageError("--output: cannot write file " + path);
      owned_ = true;
      if (::fstat(fd_, &stat_) == 0) {
        to_empty_ = S_ISREG(stat_.st_mode) && stat_.st_size > 0;
      } else {
        stat_ = {};
      }
    }
  }
  // Whether the output is the file described by st (nothing is written or emptied before
  // the first flush, so a caller can still refuse).
  bool is(const struct stat& st) const {
    return owned_ && stat_.st_ino == st.st_ino && stat_.st_dev == st.st_dev;
  }
  // Empties an earlier file of the same name; called once, before the first flush().
  void truncate() {
    if (to_empty_ && ::ftruncate(fd_, 0) != 0) failed_ = true;
    to_empty_ = false;
  }
  ~Output() {
    if (owned_) ::close(fd_);
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Queues text to be written by the next flush(); the text must live until then.
  void add(const std::string& s) {
    if (!s.empty()) pending_.push_back({const_cast<char*>(s.data()), s.size()});
  }
  void flush() {
    size_t first = 0;
    while (!failed_ && first < pending_.size()) {
      const int count = static_cast<int>(std::min<size_t>(pending_.size() - first, IOV_MAX));
      const ssize_t n = ::writev(fd_, &pending_[first], count);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {  // a non-blocking pipe that is full
          pollfd p{fd_, POLLOUT, 0};
          ::poll(&p, 1, -1);
          continue;
        }
        failed_ = true;
        break;
      }
      // Step past what was written; a short write leaves the rest of one piece.
      size_t left = static_cast<size_t>(n);
      while (first < pending_.size() && left >= pending_[first].iov_len)
        left -= pending_[first++].iov_len;
      if (left > 0) {
        pending_[first].iov_base = static_cast<char*>(pending_[first].iov_base) + left;
        pending_[first].iov_len -= left;
      }
    }
    pending_.clear();
  }
  bool finish() {
    flush();
    if (owned_) {
      owned_ = false;
      if (::close(fd_) != 0) failed_ = true;
    }
    return !failed_;
  }

 private:
  int fd_ = -1;
  bool owned_ = false;
  bool to_empty_ = false;
  bool failed_ = false;
  struct stat stat_ {};
  std::vector<iovec> pending_;
};

}  // namespace

int run_book(const BookOptions& options) {
  const bool from_stdin = options.path == "-";
  const std::string where = from_stdin ? "(standard input)" : options.path;
  std::ifstream file;
  if (!from_stdin) {
    file.open(options.path, std::ios::binary);
    if (!file) throw UsageError("cannot read book " + options.path);
  }
  std::istream& in = from_stdin ? std::cin : file;
  const int32_t book_today = valuation_date(options.today);
  int64_t total_bytes = 0;
  struct stat st {};
  if (!from_stdin && ::stat(options.path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    total_bytes = st.st_size;

  CsvReader reader(in);
  CsvBatch current;
  if (!reader.read(current, 1))
    throw UsageError(where + ": the book is empty (it needs a header row)");
  Header header = read_header(current, where, options.strict);
  const bool with_id = header.id >= 0;
  const std::string base_dir = from_stdin
                                   ? "."
                                   : (options.path.find('/') == std::string::npos
                                          ? "."
                                          : options.path.substr(0, options.path.find_last_of('/')));

  Output output(options.output);
  if (total_bytes > 0 && output.is(st)) {
    throw UsageError("--output: " + options.output +
                     " is the book itself: write the results to another file");
  }
  std::string head;
  if (!options.json) csv_header(head, with_id);
  output.add(head);
  std::future<void> writing = std::async(std::launch::async, [&output] {
    output.truncate();
    output.flush();
  });

  unsigned jobs =
      options.jobs != 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
  Pool pool(jobs);
  TableCache tables(base_dir);
  std::atomic<int64_t> rows_done{0};
  std::atomic<int64_t> bytes_done{0};
  Progress progress(total_bytes, rows_done, bytes_done);

  const size_t batch_rows = std::max<size_t>(1, options.batch_rows);
  CsvBatch next;
  int64_t batch_start = reader.offset();
  bool have = reader.read(current, batch_rows);
  int64_t batch_end = reader.offset();
  int exit_status = 0;
  std::atomic<size_t> row_bytes{0};  // bytes of output a row, as last seen
  BatchOut written;
  while (have) {
    // The next batch is read while this one is priced.
    std::future<bool> reading =
        std::async(std::launch::async, [&] { return reader.read(next, batch_rows); });
    BatchOut out;
    const size_t n = current.records.size();
    const size_t chunk_rows = std::clamp<size_t>(n / (4 * pool.threads()), 1, kChunkRows);
    const size_t chunks = (n + chunk_rows - 1) / chunk_rows;
    out.chunks.resize(chunks);
    out.messages.resize(chunks);
    std::vector<int> statuses(chunks, 0);
    const int64_t bytes_per_row = n == 0 ? 0 : (batch_end - batch_start) / static_cast<int64_t>(n);
    pool.run(chunks, [&](size_t c) {
      // The chunk's text and messages are built here and moved into place at the end: the
      // strings of neighbouring chunks share cache lines, and appending to them in place from
      // several threads would pass those lines back and forth.
      std::string text;
      std::string messages;
      const size_t first = c * chunk_rows;
      const size_t count = std::min(n, first + chunk_rows) - first;
      // Sized from the rows written so far, so that the text is not copied as it grows.
      text.reserve(count * (row_bytes.load(std::memory_order_relaxed) + 8));
      std::vector<RowResult> results(count);
      CsvFields fields;
      std::vector<Group> groups;
      for (size_t i = 0; i < count; ++i) {
        const CsvBatch::Record& rec = current.records[first + i];
        RowResult& r = results[i];
        r.line = rec.line;
        split_record(current.record(rec), fields);
        const auto cell = [&](int k) {
          return k >= 0 && static_cast<size_t>(k) < fields.fields.size()
                     ? trim(fields.fields[static_cast<size_t>(k)])
                     : std::string_view();
        };
        // A field unquoted into the row's scratch does not outlive the next row: keep a copy.
        const auto keep = [&](std::string_view v, int slot) {
          if (!fields.scratch.empty() && v.data() >= fields.scratch.data() &&
              v.data() < fields.scratch.data() + fields.scratch.size()) {
            r.kept[slot] = std::string(v);
            return std::string_view(r.kept[slot]);
          }
          return v;
        };
        r.id = keep(cell(header.id), 0);
        r.command = keep(cell(header.command), 1);
        try {
          parse_row(fields, header, tables, book_today, r, groups, static_cast<uint32_t>(i));
        } catch (const UsageError& err) {
          r.usage_error = true;
          r.error = err.what();
        } catch (const std::bad_alloc&) {
          r.usage_error = true;
          r.error = "out of memory";
        }
      }
      for (const Group& g : groups) {
        try {
          price_group(g, results, options.checks, &rows_done);
        } catch (const std::bad_alloc&) {
          for (uint32_t i : g.rows) {
            results[i].usage_error = true;
            results[i].error = "out of memory";
          }
        }
      }
      int worst = 0;
      for (const RowResult& r : results) {
        if (options.json) {
          json_row(text, r, with_id);
        } else {
          csv_row(text, r, with_id);
        }
        if (!r.warning.empty())
          messages += where + ":" + std::to_string(r.line) + ": warning: " + r.warning + "\n";
        if (r.usage_error) {
          messages += where + ":" + std::to_string(r.line) + ": " + r.error + "\n";
          worst = 2;
        } else if (!r.available || r.status != 0) {
          messages += where + ":" + std::to_string(r.line) + ": " + std::string(r.command) + ": " +
                      (r.available ? "status " + std::to_string(r.status) + ": " +
                                         zq_status_message(r.status)
                                   : r.error) +
                      "\n";
          worst = std::max(worst, 1);
        }
      }
      statuses[c] = worst;
      if (count > 0) row_bytes.store(text.size() / count, std::memory_order_relaxed);
      out.chunks[c] = std::move(text);
      out.messages[c] = std::move(messages);
      bytes_done.fetch_add(bytes_per_row * static_cast<int64_t>(count), std::memory_order_relaxed);
    });
    for (int s : statuses) exit_status = std::max(exit_status, s);
    // Written in order: the previous batch's writing ends before this one's starts.
    if (writing.valid()) writing.get();
    written = std::move(out);
    writing = std::async(std::launch::async, [&output, &written] {
      // A chunk's messages go out after the rows before it, so that on a terminal they
      // appear beside the rows they concern.
      for (size_t c = 0; c < written.chunks.size(); ++c) {
        if (!written.messages[c].empty()) {
          output.flush();
          std::cerr << written.messages[c];
        }
        output.add(written.chunks[c]);
      }
      output.flush();
      written.chunks.clear();
    });
    bytes_done = batch_end;
    have = reading.get();
    batch_start = batch_end;
    batch_end = reader.offset();
    std::swap(current, next);
  }
  if (writing.valid()) writing.get();
  progress.finish();
  if (in.bad()) {
    std::cerr << "zelt book: " << where << ": read error\n";
    return 2;
  }
  if (!output.finish()) {
    std::cerr << "zelt book: cannot write the results"
              << (options.output.empty() ? "" : " to " + options.output) << "\n";
    return 1;
  }
  return exit_status;
}

}  // namespace zelt_cli
