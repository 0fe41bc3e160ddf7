/*
 * Turns a batch of CSV records into priced results, one RowResult per record. Rows are first read
 * into groups, each tied to one export entry and holding its arguments column by column; then each
 * group is either drawn row by row through a display callback or priced in a single engine call. A
 * group's rows list maps a position in the group back to an index in the results, and every
 * outcome is written through that map. Failures that concern one row are stored in that row, so
 * the others still go ahead.
 */
#include "face/book.h"

#include <algorithm>
#include <new>

#include "face/cell.h"
#include "face/error.h"
#include "zelt_engine.h"

namespace zelt::face {
namespace {

// Passed to the engine as an untyped context pointer; both pointers are borrowed, so the results
// and the group must outlive the engine call.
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
  // The suffix would mislead once the text stands on a single row. A message made up of the suffix
  // alone is kept whole.
  if (row < 0 && said.size() > every.size() &&
      said.compare(said.size() - every.size(), every.size(), every) == 0) {
    said.resize(said.size() - every.size());
  }
  // The engine counts rows by position in the group. With three rows, row -1 covers 0 to 2 and row
  // 1 covers only 1; a row past the end touches nothing.
  for (size_t i = row < 0 ? 0 : static_cast<size_t>(row);
       i < (row < 0 ? n : std::min(n, static_cast<size_t>(row) + 1)); ++i) {
    RowResult& r = (*m->rows)[m->group->rows[i]];
    std::string& into = severity == ZELT_ENGINE_REFUSAL ? r.error : r.warning;
    // Several remarks on one row are joined: "a", then "b", gives "a; b".
    into += (into.empty() ? "" : "; ") + said;
  }
}

// Only UsageError is handled per row; a std::bad_alloc passes through to read_and_price, which
// marks the whole group.
void display_rows(const Group& g, std::vector<RowResult>& rows, const BookPricing& pricing) {
  for (size_t r = 0; r < g.rows.size(); ++r) {
    RowResult& out = rows[g.rows[r]];
    try {
      if (pricing.display == nullptr)
        throw UsageError(g.entry->command + " draws a tree, which this book does not");
      pricing.display(g, r, pricing.checks, out);
    } catch (const UsageError& err) {
      out.usage_error = true;
      out.error = err.what();
    }
  }
}

// The last row added to g taken out again.
void drop_last(Group& g) {
  g.rows.pop_back();
  g.today.pop_back();
  // Each argument has a slot in numbers, integers and tables alike, but fills only the one for its
  // kind, hence the checks for empty. All filled columns must shrink together with rows, or later
  // rows would be priced with a neighbour's arguments.
  for (auto& c : g.numbers)
    if (!c.empty()) c.pop_back();
  for (auto& c : g.integers)
    if (!c.empty()) c.pop_back();
  for (auto& c : g.tables)
    if (!c.empty()) c.pop_back();
}

// The tree steps the row just added to its group asks for, when more than max_steps: the
// message (the row is taken out of its group), else "".
std::string too_many_steps(std::vector<Group>& groups, const ExportEntry* entry,
                           int32_t max_steps) {
  // A limit of zero or less means no limit.
  if (max_steps <= 0 || entry == nullptr) return "";
  for (Group& g : groups) {
    if (g.entry != entry) continue;
    for (size_t i = 0; i < entry->args.size(); ++i) {
      if (entry->args[i].name != "steps" || g.integers[i].empty()) continue;
      // The newest row is the last element, so this check has to run right after read_row and
      // before another row joins the group.
      const int32_t steps = g.integers[i].back();
      if (steps <= max_steps) return "";
      drop_last(g);
      return "steps: " + std::to_string(steps) + " is more than the " + std::to_string(max_steps) +
             " tree steps priced here";
    }
  }
  return "";
}

}  // namespace

Header read_book_header(const CsvBatch& batch, const std::string& where, bool strict,
                        std::string* warning) {
  // An empty batch makes at() throw std::out_of_range, not UsageError.
  const CsvBatch::Record& rec = batch.records.at(0);
  const std::string where_line = where + ":" + std::to_string(rec.line);
  if (!rec.error.empty()) throw UsageError(where_line + ": " + rec.error);
  CsvFields fields;
  split_record(batch.record(rec), fields, kMaxColumns);
  return read_header(fields, where_line, strict, warning);
}

void read_and_price(const CsvBatch& batch, size_t first, const Header& header, TableCache& tables,
                    int32_t book_today, const BookPricing& pricing, std::vector<RowResult>& results,
                    std::atomic<int64_t>* done) {
  CsvFields fields;
  std::vector<Group> groups;
  // A row of a million fields needs no more than the header's.
  const size_t max_fields = header.names.size();
  // The size of results decides how many records are read: with first 1 and three results, records
  // 1 to 3. The caller must keep first plus that size within the batch.
  for (size_t i = 0; i < results.size(); ++i) {
    const CsvBatch::Record& rec = batch.records[first + i];
    RowResult& r = results[i];
    r.line = rec.line;
    if (!rec.error.empty()) {
      r.usage_error = true;
      r.error = rec.error;
      continue;
    }
    split_record(batch.record(rec), fields, max_fields);
    // A negative column index, or a row too short to reach the column, gives an empty view instead
    // of an error.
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
      // Other views are returned as they are, so the storage behind them must live as long as the
      // results.
      return v;
    };
    r.id = keep(cell(header.id), 0);
    r.command = keep(cell(header.command), 1);
    RowRead read;
    try {
      read_row(fields, r.command, header, tables, book_today, pricing.strict, groups,
               static_cast<uint32_t>(i), &read);
      const std::string steps = too_many_steps(groups, read.entry, pricing.max_steps);
      if (!steps.empty()) throw UsageError(steps);
    } catch (const UsageError& err) {
      r.usage_error = true;
      r.error = err.what();
    } catch (const std::bad_alloc&) {
      r.usage_error = true;
      r.error = "out of memory";
    }
    // Filled in through a pointer, so whatever read_row had stored before throwing still reaches
    // the row.
    r.entry = read.entry;
    r.today = read.today;
  }
  for (const Group& g : groups) {
    try {
      price_group(g, results, pricing, done);
    } catch (const std::bad_alloc&) {
      for (uint32_t i : g.rows) {
        results[i].usage_error = true;
        results[i].error = "out of memory";
      }
    }
  }
}

void price_group(const Group& g, std::vector<RowResult>& rows, const BookPricing& pricing,
                 std::atomic<int64_t>* done) {
  const ExportEntry& e = *g.entry;
  const size_t n = e.args.size();
  const int64_t count = static_cast<int64_t>(g.rows.size());
  if (e.display != Display::kNone) {
    display_rows(g, rows, pricing);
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
        // Row r owns points offsets[r] up to offsets[r + 1]. Tables of 2 and 3 points give offsets
        // 0, 2, 5 and ten numbers in xy.
        offsets[i].push_back(0);
        for (const Points* p : g.tables[i]) {
          for (const auto& [x, y] : *p) {
            xy[i].push_back(x);
            xy[i].push_back(y);
          }
          offsets[i].push_back(static_cast<int64_t>(xy[i].size() / 2));
        }
        // Pointers are taken only once both vectors are complete, since a further push_back could
        // move their storage.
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
  // The defaults must come first, as this call would overwrite the fields set below.
  zelt_engine_default_options(&options);
  options.today_per_row = g.today.data();
  options.threads = pricing.threads;
  options.checks = pricing.checks ? 1 : 0;
  options.exact = pricing.exact ? 1 : 0;
  options.on_message = row_message;
  options.message_context = &messages;
  char error[512] = "";
  const int32_t rc = zelt_engine_price(
      e.function.c_str(), count, columns.data(), static_cast<int32_t>(columns.size()),
      tables.data(), static_cast<int32_t>(tables.size()), &options, results.data(),
      static_cast<int32_t>(nresults), statuses.data(), error, sizeof error);
  // Rethrown so that read_and_price marks every row of the group as out of memory.
  if (rc == ZELT_ENGINE_NO_MEMORY) throw std::bad_alloc();
  std::vector<int> column_of;  // each result's column in the output, or -1
  for (const ArgSpec& a : e.args) {
    // Follows the order of the result arguments, so entry k belongs to values[k]. A result with -1
    // is computed but not stored.
    if (a.kind == Kind::kResult) column_of.push_back(result_index(a.result));
  }
  for (size_t r = 0; r < g.rows.size(); ++r) {
    RowResult& out = rows[g.rows[r]];
    // A failed call leaves no usable row, so all of them get the same error text.
    if (rc != ZELT_ENGINE_OK) {
      out.usage_error = true;
      out.error = error;
      continue;
    }
    out.status = statuses[r];
    if (out.status == ZELT_ENGINE_REFUSED) {
      out.available = false;
      // row_message has normally left the reason here during the call; the fallback covers a
      // refusal that came without text.
      if (out.error.empty()) out.error = "refused by the input checks";
      out.error = "refused: " + out.error;
      continue;
    }
    for (size_t k = 0; k < column_of.size(); ++k) {
      const int c = column_of[k];
      if (c >= 0) {
        out.set(c, values[k][r]);
      }
    }
  }
  // Relaxed order makes this a bare counter: a thread that reads it may not conclude that the
  // results themselves are visible yet.
  done->fetch_add(count, std::memory_order_relaxed);
}

}  // namespace zelt::face
