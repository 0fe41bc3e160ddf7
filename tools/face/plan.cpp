/*
 * Turns a header into one plan per exported function, then turns each row into one entry of its
 * function's argument columns. read_header looks column names up in a vocabulary built from the
 * catalog and stores, for each function, what the column sets. read_row picks the plan by the
 * row's command, collects the cells in a Given, lets apply_defaults fill the gaps and appends the
 * result to a Group. The header must be read first, and the groups keep pointers to tables that
 * came from the cache.
 */
#include "face/plan.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <numeric>

#include "face/cell.h"
#include "face/date.h"
#include "face/error.h"

namespace zelt::face {
namespace {

std::string column_name(std::string_view given) {
  std::string s(trim(given));
  for (char& c : s) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c == '_') c = '-';
  }
  // The test runs after underscores became hyphens, so __Spot loses its prefix just as --spot
  // does. One prefix is dropped, no more.
  if (s.rfind("--", 0) == 0) s = s.substr(2);
  return s;
}

std::string kebab(std::string s) {
  std::replace(s.begin(), s.end(), '_', '-');
  return s;
}

// Every word a header may use for an argument of some function, with what it means there.
struct Meaning {
  // Matched by address in read_header, so it has to point into the same table that export_table()
  // gives there.
  const ExportEntry* entry;
  Cell cell;
};
using Vocabulary = std::map<std::string, std::vector<Meaning>>;

Vocabulary vocabulary() {
  Vocabulary words;
  for (const ExportEntry& e : export_table()) {
    // Here dirty is no argument but a choice of function, so the index 0 beside it is never used:
    // read_cell returns on this role first.
    if (e.command == "bond-price") words["dirty"].push_back({&e, {Role::kDirty, 0}});
    for (size_t i = 0; i < e.args.size(); ++i) {
      const ArgSpec& a = e.args[i];
      if (a.kind == Kind::kGrid || a.kind == Kind::kResult) continue;
      const uint16_t arg = static_cast<uint16_t>(i);
      const Role on = a.kind == Kind::kFlag ? Role::kOn : Role::kValue;
      // A map gives each word one role per function, even where option and name are the same word.
      // Later assignments win, so an off option or a negated alias replaces an earlier role for
      // its word.
      std::map<std::string, Role> names = {{a.option, on}, {kebab(a.name), on}};
      if (a.kind == Kind::kFlag && !a.off_option.empty()) names[a.off_option] = Role::kOff;
      for (const auto& [alias, target] : argument_aliases()) {
        if (std::find(target.names.begin(), target.names.end(), a.name) == target.names.end())
          continue;
        names[kebab(alias)] = target.negated && a.kind == Kind::kFlag ? Role::kOff : on;
      }
      for (const auto& [n, role] : names) words[n].push_back({&e, {role, arg}});
    }
  }
  return words;
}

std::string repeated(const std::vector<std::string>& names, const std::string& where_line) {
  // Sorted by name, then by column: the first repeat is the pair with the smallest later column.
  std::vector<uint32_t> order(names.size());
  std::iota(order.begin(), order.end(), 0u);
  // Stability keeps equal names in column order. For spot, rate, spot, rate the order is 1, 3, 0,
  // 2; the repeats are at indexes 3 and 2, the smaller wins, and the message says column 3 (spot)
  // repeats column 1.
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return names[a] < names[b]; });
  size_t best = names.size(), first = 0;
  for (size_t k = 1; k < order.size(); ++k) {
    if (names[order[k]].empty() || names[order[k]] != names[order[k - 1]]) continue;
    if (order[k] < best) {
      best = order[k];
      first = order[k - 1];
    }
  }
  if (best == names.size()) return "";
  // The earlier column it repeats is the first of its name.
  return where_line + ": column " + std::to_string(best + 1) + " (" + names[best] +
         ") repeats column " + std::to_string(first + 1);
}

}  // namespace

const Plan* Header::find(std::string_view command) const {
  // Books hold long runs of one command: the thread's last answer is tried first.
  thread_local uint64_t last_header = 0;
  thread_local size_t last_plan = 0;
  // Serials start at 1, so the initial 0 matches no header that read_header made, and a header
  // later built at the same address has another serial and cannot pick up a stale plan index.
  if (last_header == serial && plans[last_plan].entry->command == command) return &plans[last_plan];
  for (size_t k = 0; k < plans.size(); ++k) {
    if (plans[k].entry->command == command) {
      last_header = serial;
      last_plan = k;
      return &plans[k];
    }
  }
  return nullptr;
}

Header read_header(const CsvFields& fields, const std::string& where_line, bool strict,
                   std::string* warning) {
  if (!fields.error.empty()) throw UsageError(where_line + ": " + fields.error);
  if (fields.count > kMaxColumns) {
    throw UsageError(where_line + ": the header has " + std::to_string(fields.count) +
                     " columns, more than " + std::to_string(kMaxColumns));
  }
  static std::atomic<uint64_t> headers{0};
  Header h;
  h.serial = ++headers;
  h.names.reserve(fields.fields.size());
  for (std::string_view f : fields.fields) h.names.push_back(column_name(f));
  const std::string repeat = repeated(h.names, where_line);
  if (!repeat.empty()) throw UsageError(repeat);

  const Vocabulary words = vocabulary();
  std::vector<const std::vector<Meaning>*> meanings;  // by known column
  std::vector<std::string> unknown;
  size_t unknown_count = 0;
  h.known.assign(h.names.size(), -1);
  h.ignored.assign(h.names.size(), false);
  for (size_t k = 0; k < h.names.size(); ++k) {
    const std::string& name = h.names[k];
    if (name == "command") h.command = static_cast<int>(k);
    if (name == "id") h.id = static_cast<int>(k);
    if (name == "today") h.today = static_cast<int>(k);
    if (name == "command" || name == "id" || name == "today") continue;
    const auto it = words.find(name);
    if (it == words.end()) {
      h.ignored[k] = true;
      if (++unknown_count <= 20)
        unknown.push_back(name.empty() ? "(column " + std::to_string(k + 1) + ", no name)" : name);
      continue;
    }
    // Only argument columns get an index: command, spot, foo, rate give -1, 0, -1, 1 when spot and
    // rate are known and foo is not. The plans are sized by this count, so unknown columns add
    // nothing to them.
    h.known[k] = static_cast<int32_t>(meanings.size());
    meanings.push_back(&it->second);
  }
  if (h.command < 0) throw UsageError(where_line + ": the header has no command column");
  if (unknown_count > 0) {
    std::string list;
    for (const std::string& u : unknown) list += (list.empty() ? "" : ", ") + u;
    if (unknown_count > unknown.size())
      list += " and " + std::to_string(unknown_count - unknown.size()) + " more";
    // Drops the line number: book.csv:1 becomes book.csv.
    const std::string where = where_line.substr(0, where_line.rfind(':'));
    if (strict) throw UsageError(where + ": unknown columns (--strict): " + list);
    *warning = where + ": ignoring unknown column" + (unknown_count > 1 ? "s " : " ") + list +
               " (--strict makes this an error)";
  }
  for (const ExportEntry& e : export_table()) {
    Plan p;
    p.entry = &e;
    p.cells.resize(meanings.size());
    for (size_t j = 0; j < meanings.size(); ++j) {
      for (const Meaning& m : *meanings[j]) {
        if (m.entry != &e) continue;
        p.cells[j] = m.cell;
        if (m.cell.role == Role::kValue && e.args[m.cell.arg].kind == Kind::kTable)
          h.has_tables = true;
      }
    }
    h.plans.push_back(std::move(p));
  }
  return h;
}

std::string where_column(const Header& h, size_t k) {
  return "column " + std::to_string(k + 1) + " (" + h.names[k] + ")";
}

namespace {

// Shared by all calls that leave a table out, so a group holds a valid pointer, never null.
const Points kNoPoints;

std::string_view cell_at(const CsvFields& fields, size_t k) {
  // A row shorter than the header reads as if its last cells were blank.
  return k < fields.fields.size() ? trim(fields.fields[k]) : std::string_view();
}

// The function a row is priced by: its command's, or bond-price2 for a dirty bond-price.
const Plan& row_plan(const CsvFields& fields, std::string_view command, const Header& h) {
  const Plan* plan = h.find(command);
  if (plan == nullptr) {
    throw UsageError(command.empty() ? "no command"
                                     : "unknown command '" + std::string(command) + "'");
  }
  for (size_t k = 0; k < h.names.size(); ++k) {
    if (h.known[k] < 0 || plan->cells[static_cast<size_t>(h.known[k])].role != Role::kDirty)
      continue;
    const std::string_view v = cell_at(fields, k);
    if (v.empty()) continue;
    const int dirty = read_flag(v);
    if (dirty < 0) throw UsageError(not_a_flag(where_column(h, k), v));
    // A 1 moves the row to bond-price2; 0 or a blank cell leaves it on bond-price.
    if (dirty == 1) plan = h.find("bond-price2");
  }
  return *plan;
}

// One non-empty cell of a known column into the row's arguments.
void read_cell(const Header& h, const Plan& plan, size_t k, std::string_view value,
               TableCache& tables, int32_t today, Given& g) {
  const Cell c = plan.cells[static_cast<size_t>(h.known[k])];
  const ExportEntry& e = *plan.entry;
  switch (c.role) {
    // read_row passes no blank cells, so a mixed book may hold this column as long as rows of
    // functions that do not take it leave it empty.
    case Role::kNone: throw UsageError(where_column(h, k) + " does not apply to " + e.command);
    case Role::kDirty: return;
    case Role::kOn:
    case Role::kOff: {
      // 1 gives the flag's option, 0 its opposite (call 0 is a put).
      const int v = read_flag(value);
      if (v < 0) throw UsageError(not_a_flag(where_column(h, k), value));
      // Equal sides mean the flag is on. With call as the on word and put as the off word, call 1
      // and put 0 set on, while call 0 and put 1 set off.
      if ((v == 1) == (c.role == Role::kOn)) {
        g.on[c.arg] = true;
      } else {
        g.off[c.arg] = true;
      }
      // Agreeing columns pass: call 1 with put 0 sets on twice. Call 1 with put 1 sets both marks
      // and is refused.
      if (g.on[c.arg] && g.off[c.arg])
        throw UsageError(where_column(h, k) + ": contradicts another column of its flag");
      g.present[c.arg] = true;
      return;
    }
    case Role::kValue: {
      const ArgSpec& a = e.args[c.arg];
      g.present[c.arg] = true;
      if (a.kind == Kind::kTable) {
        const TableCache::Loaded& loaded = tables.get(a, value);
        if (!loaded.error.empty()) throw UsageError(where_column(h, k) + ": " + loaded.error);
        // The pointer goes on into the group, so the cache must outlive the group and keep the
        // table where it is.
        g.tables[c.arg] = &loaded.points;
        return;
      }
      int32_t date = 0;
      read_scalar(a, value, where_column(h, k), today, &g.numbers[c.arg], &g.integers[c.arg],
                  &date);
      return;
    }
  }
}

}  // namespace

void apply_defaults(const ExportEntry& e, Given& g, bool columns) {
  std::string missing;
  int missing_count = 0;
  const size_t n = e.args.size();
  for (size_t i = 0; i < n; ++i) {
    const ArgSpec& a = e.args[i];
    if (a.kind == Kind::kGrid || a.kind == Kind::kResult) continue;
    if (a.kind == Kind::kFlag && g.present[i]) g.integers[i] = g.on[i] ? 1 : 0;
    if (g.present[i]) continue;
    switch (a.default_kind) {
      case Default::kRequired:
        missing += (missing.empty() ? "" : ", ") + (columns ? a.option : option_label(a));
        ++missing_count;
        break;
      case Default::kValue:
        g.numbers[i] = a.default_value;
        g.integers[i] = static_cast<int32_t>(a.default_value);
        break;
      case Default::kEmptyTable: g.tables[i] = &kNoPoints; break;
      case Default::kFromArgument:
      case Default::kTableGiven: break;
    }
  }
  // Thrown before the second pass, so that pass never copies from a required argument that was
  // left out.
  if (missing_count > 0) {
    const std::string what = columns ? "column" : "option";
    throw UsageError("missing required " + what + (missing_count == 1 ? " " : "s ") + missing);
  }
  // Arguments that depend on others wait until the fixed defaults are in place, so a source left
  // at a default of 0.02 passes on 0.02. A source that is itself copied must stand earlier in the
  // list.
  for (size_t i = 0; i < n; ++i) {
    const ArgSpec& a = e.args[i];
    if (g.present[i] ||
        (a.default_kind != Default::kFromArgument && a.default_kind != Default::kTableGiven))
      continue;
    for (size_t j = 0; j < n; ++j) {
      if (e.args[j].name != a.default_argument) continue;
      if (a.default_kind == Default::kFromArgument)
        g.numbers[i] = g.numbers[j];
      else
        g.integers[i] = (g.tables[j] != nullptr && !g.tables[j]->empty()) ? 1 : 0;
    }
  }
}

namespace {

// The row's arguments appended to its function's group.
void add_to_group(const ExportEntry& e, const Given& given, int32_t today,
                  std::vector<Group>& groups, uint32_t index) {
  const size_t n = e.args.size();
  Group* g = nullptr;
  for (Group& candidate : groups) {
    if (candidate.entry == &e) g = &candidate;
  }
  if (g == nullptr) {
    groups.emplace_back();
    // Taken after the insertion, which may move the groups in memory.
    g = &groups.back();
    g->entry = &e;
    g->numbers.resize(n);
    g->integers.resize(n);
    g->tables.resize(n);
  }
  // Each call adds one element to rows, today and the column of each argument that has one, so an
  // index means the same row in all of them.
  g->rows.push_back(index);
  g->today.push_back(today);
  for (size_t i = 0; i < n; ++i) {
    switch (e.args[i].kind) {
      case Kind::kNumber: g->numbers[i].push_back(given.numbers[i]); break;
      case Kind::kInteger:
      case Kind::kFlag:
      case Kind::kChoice: g->integers[i].push_back(given.integers[i]); break;
      case Kind::kTable:
        g->tables[i].push_back(given.tables[i] != nullptr ? given.tables[i] : &kNoPoints);
        break;
      case Kind::kGrid:
      case Kind::kResult: break;
    }
  }
}

}  // namespace

void read_row(const CsvFields& fields, std::string_view command, const Header& h,
              TableCache& tables, int32_t book_today, bool strict, std::vector<Group>& groups,
              uint32_t index, RowRead* row) {
  if (!fields.error.empty()) throw UsageError(fields.error);
  if (fields.count > h.names.size()) {
    throw UsageError("the row has " + std::to_string(fields.count) + " fields, the header " +
                     std::to_string(h.names.size()));
  }
  if (strict && fields.stray_quote > 0) {
    throw UsageError("column " + std::to_string(fields.stray_quote) +
                     ": a quote inside an unquoted field (--strict)");
  }
  const Plan& plan = row_plan(fields, command, h);
  RowRead& out = *row;
  out.entry = plan.entry;
  out.today = book_today;
  // The date is settled before the cells, because read_cell passes it on. parse_date leaves
  // out.today alone on failure, so a row refused for its date still carries the book's date.
  if (h.today >= 0) {
    const std::string_view t = cell_at(fields, static_cast<size_t>(h.today));
    if (!t.empty() && !parse_date(t, &out.today))
      throw UsageError(not_a_date(where_column(h, static_cast<size_t>(h.today)), t));
  }
  // Given has fixed arrays, so the size is checked before any argument index is used.
  if (plan.entry->args.size() > Given::kMaxArgs) throw UsageError("too many arguments");
  Given given;
  for (size_t k = 0; k < fields.fields.size(); ++k) {
    if (h.known[k] < 0) continue;
    const std::string_view value = cell_at(fields, k);
    if (!value.empty()) read_cell(h, plan, k, value, tables, out.today, given);
  }
  apply_defaults(*plan.entry, given, true);
  // Comes last, after the checks that throw on bad input, so a refused row leaves no partial entry
  // in the groups.
  add_to_group(*plan.entry, given, out.today, groups, index);
}

}  // namespace zelt::face
