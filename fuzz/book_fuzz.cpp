// libFuzzer harness of the book reader and planner (tools/face): the input is a book. The
// contract: every record of the input gives exactly one row or one error, in input order, as
// a plain byte-by-byte reading of the same rules cuts them (below, `expected_records`); the
// planner then reads each record into one row of a group or one message, never both, never
// neither. The reader runs with small bounds and chunks (chosen by the first byte) so that the
// bounds, the resumption after an unreadable record and every refill are reached.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "face/cell.h"
#include "face/csv.h"
#include "face/error.h"
#include "face/plan.h"

namespace {

using zelt::face::CsvBatch;

struct Cut {
  int64_t line;
  bool error;
  std::string text;
};

// The records of text as the rules say, one byte at a time: a quote opens a quoted field only
// at a field's start; a field longer than field_bytes, or a quoted field not closed by the end
// of the input, makes its record an error, and the reading resumes after the record's first
// line.
std::vector<Cut> expected_records(const std::string& text, size_t field_bytes) {
  std::vector<Cut> out;
  size_t p = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  int64_t line = 1;
  while (p < text.size()) {
    enum { kOutside, kQuoted, kAfterQuote } state = kOutside;
    bool field_start = true;
    size_t start = p;  // the field's first byte
    size_t first_nl = std::string::npos, end = std::string::npos;
    int64_t lines = 0;
    bool error = false;
    for (size_t k = p; k < text.size() && end == std::string::npos && !error; ++k) {
      const char c = text[k];
      if (state == kQuoted) {
        if (c == '"') {
          error = k + 1 - start > field_bytes;
          state = kAfterQuote;
        } else if (c == '\n') {
          if (first_nl == std::string::npos) first_nl = k;
          ++lines;
        }
        continue;
      }
      if (state == kAfterQuote) {
        state = kOutside;
        if (c == '"') {
          state = kQuoted;
          continue;
        }
      }
      if (c == '\n') {
        end = k;
      } else if (c == ',') {
        field_start = true;
        start = k + 1;
        continue;
      } else if (c == '"' && field_start) {
        state = kQuoted;
        start = k;  // a field's bytes as written, its quotes included
      } else {
        error = k + 1 - start > field_bytes;
      }
      field_start = false;
    }
    if (!error && end == std::string::npos && state == kQuoted) error = true;
    if (error) {
      out.push_back({line, true, ""});
      const size_t nl = first_nl != std::string::npos ? first_nl : text.find('\n', p);
      p = nl == std::string::npos ? text.size() : nl + 1;
      ++line;
      continue;
    }
    if (end == std::string::npos) end = text.size();
    size_t text_end = end;
    if (text_end > p && text[text_end - 1] == '\r') --text_end;
    if (text_end > p) out.push_back({line, false, text.substr(p, text_end - p)});
    line += lines + 1;
    p = end + 1;
  }
  return out;
}

[[noreturn]] void breach(const char* what, size_t record) {
  std::fprintf(stderr, "book fuzz: %s at record %zu\n", what, record);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  zelt::face::CsvLimits limits;
  limits.chunk_bytes = 1 + data[0] % 32;
  limits.field_bytes = 8 + data[0] / 32 * 8;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::vector<Cut> want = expected_records(text, limits.field_bytes);

  std::istringstream in(text);
  zelt::face::CsvReader reader(in, limits);
  std::vector<Cut> got;
  CsvBatch batch;
  while (reader.read(batch, 1 + data[0] % 3, 64)) {
    for (const CsvBatch::Record& r : batch.records)
      got.push_back({r.line, !r.error.empty(), std::string(batch.record(r))});
  }
  if (std::getenv("ZELT_FUZZ_PRINT") != nullptr) {
    const std::vector<Cut>* lists[] = {&want, &got};
    for (const std::vector<Cut>* list : lists) {
      std::fprintf(stderr, "%s", list == &want ? "the rules:\n" : "the reader:\n");
      for (const Cut& c : *list)
        std::fprintf(stderr, "  line %lld %s [%s]\n", static_cast<long long>(c.line),
                     c.error ? "error" : "record", c.text.c_str());
    }
  }
  if (got.size() != want.size()) breach("a record count other than the rules give", got.size());
  for (size_t k = 0; k < got.size(); ++k) {
    if (got[k].line != want[k].line || got[k].error != want[k].error || got[k].text != want[k].text)
      breach("a record other than the rules give", k);
  }

  // The planner: one row or one message for every record after the header.
  if (got.empty() || got[0].error) return 0;
  zelt::face::CsvFields fields;
  zelt::face::split_record(got[0].text, fields, zelt::face::kMaxColumns);
  zelt::face::Header header;
  try {
    std::string warning;
    header = zelt::face::read_header(fields, "book:1", false, &warning);
  } catch (const zelt::face::UsageError&) {
    return 0;
  }
  zelt::face::TableCache tables("/nonexistent");
  std::vector<zelt::face::Group> groups;
  size_t errors = 0;
  for (size_t k = 1; k < got.size(); ++k) {
    if (got[k].error) {
      ++errors;
      continue;
    }
    zelt::face::split_record(got[k].text, fields, header.names.size());
    const std::string_view command =
        header.command >= 0 && static_cast<size_t>(header.command) < fields.fields.size()
            ? zelt::face::trim(fields.fields[static_cast<size_t>(header.command)])
            : std::string_view();
    const std::string kept(command);
    zelt::face::RowRead row;
    try {
      zelt::face::read_row(fields, kept, header, tables, 20270331, data[0] % 2 == 1, groups,
                           static_cast<uint32_t>(k), &row);
    } catch (const zelt::face::UsageError& e) {
      if (std::string(e.what()).empty()) breach("an error without a message", k);
      ++errors;
    }
  }
  size_t rows = 0;
  for (const zelt::face::Group& g : groups) {
    rows += g.rows.size();
    for (uint32_t r : g.rows) {
      if (r == 0 || r >= got.size() || got[r].error) breach("a row of no record", r);
    }
  }
  if (rows + errors != got.size() - 1) breach("records without exactly one row or error", rows);
  return 0;
}
