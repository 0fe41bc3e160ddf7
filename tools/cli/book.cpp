// The book streams: records are read a batch at a time (the next batch is read while this one
// is priced, and the one before is written meanwhile), each batch is priced on every core, and
// its rows are written in input order. Memory stays bounded by a few batches whatever the
// length of the book: a batch holds at most --batch-rows records and about 16 MiB of text.
// How a cell, a header and a result row read and write is the face library's (tools/face).
#include "book.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>
#include <iostream>
#include <new>
#include <thread>

#include "book_io.h"
#include "book_pricing.h"
#include "face/book.h"
#include "face/csv.h"
#include "face/date.h"
#include "face/plan.h"
#include "face/result.h"
#include "pool.h"
#include "usage_error.h"
#include "zelt.h"

namespace zelt_cli {
using namespace zelt::face;  // NOLINT(google-build-using-namespace)
namespace {

// The rows as text, and their errors and warnings as messages; returns the worst exit status.
int write_rows(const std::vector<RowResult>& results, const std::string& where, bool json,
               bool with_id, std::string& text, std::string& messages) {
  int worst = 0;
  for (const RowResult& r : results) {
    if (json) {
      json_row(text, r, with_id);
    } else {
      csv_row(text, r, with_id);
    }
    const std::string at = where + ":" + std::to_string(r.line) + ": ";
    if (!r.warning.empty()) messages += at + "warning: " + r.warning + "\n";
    if (r.usage_error) {
      messages += at + r.error + "\n";
      worst = 2;
    } else if (!r.available || r.status != 0) {
      messages +=
          at + std::string(r.command) + ": " +
          (r.available ? "status " + std::to_string(r.status) + ": " + zq_status_message(r.status)
                       : r.error) +
          "\n";
      worst = std::max(worst, 1);
    }
  }
  return worst;
}

// What one batch gives: its text for the output and for standard error, and the worst outcome.
struct BatchOut {
  std::vector<std::string> chunks;    // output, in order
  std::vector<std::string> messages;  // standard error, in order
  int exit_status = 0;
};

// Rows parsed, priced and formatted together by one thread: at most 256, and fewer in a
// short batch, so that every thread gets a share (a few tree rows can take seconds each).
constexpr size_t kChunkRows = 256;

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
  if (options.exact) std::cerr << "zelt book: priced in the exact mode (--exact)\n";
  int64_t total_bytes = 0;
  struct stat st {};
  if (!from_stdin && ::stat(options.path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    total_bytes = st.st_size;

  CsvReader reader(in);
  CsvBatch current;
  if (!reader.read(current, 1))
    throw UsageError(where + ": the book is empty (it needs a header row)");
  std::string warning;
  const Header header = read_book_header(current, where, options.strict, &warning);
  if (!warning.empty()) std::cerr << "zelt book: " << warning << "\n";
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
  BookPricing pricing;
  pricing.strict = options.strict;
  pricing.checks = options.checks;
  pricing.exact = options.exact;
  pricing.threads = 1;  // the book runs one group per thread
  pricing.display = price_display_row;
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
      read_and_price(current, first, header, tables, book_today, pricing, results, &rows_done);
      const int worst = write_rows(results, where, options.json, with_id, text, messages);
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
