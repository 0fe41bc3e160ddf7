#include "frame/two_column_reader.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "frame/element_type.h"
#include "frame/status.h"

namespace zelt {

int read_two_column_array(SAFEARRAY** array, PointList& list) {
  if (array == nullptr || *array == nullptr) return kNoArray;
  SAFEARRAY* a = *array;
  if (SafeArrayGetDim(a) != 2) return kNotTwoDimensional;
  int32_t lower = 0;
  int32_t upper = 0;
  if (SafeArrayGetLBound(a, 1, &lower) < 0 || SafeArrayGetUBound(a, 1, &upper) < 0) {
    return kBadBounds;
  }
  if (!holds_doubles(a)) return kBadElement;  // no element is copied into a double
  // Rows are gathered in a buffer and handed to the list in batches (PointList::insert_rows:
  // a sort and a merge), so a table costs O(n log n) in any row order. A batch is flushed
  // once it holds max(kBatchRows, count) rows: the merges then add up to O(n log n), and the
  // buffer never holds more than max(kBatchRows, count) rows. Rows whose x the list drops
  // (NaN) never enter the buffer, and rows in increasing order while none is pending go
  // straight to the end of the list.
  constexpr size_t kBatchRows = 4096;
  // The list's room is reserved from the declared row count up to kReserveRows (16 MB of
  // points): a long table in order is then appended without regrowth, while a host that
  // declares 2^31 rows and holds three costs 16 MB at most, not 32 GB. Past the cap the list
  // grows as rows are read.
  constexpr size_t kReserveRows = size_t{1} << 20;
  if (upper >= lower) {
    list.reserve(std::min(static_cast<size_t>(int64_t{upper} - lower + 1), kReserveRows));
  }
  std::vector<Point> batch;
  const auto flush = [&] {
    list.insert_rows(batch);  // empties batch; a failed allocation shows in list.status()
  };
  // The row index runs in 64 bits so that an upper bound of INT32_MAX still ends the loop.
  for (int64_t row = lower; row <= upper; ++row) {
    int32_t at_x[2] = {static_cast<int32_t>(row), 0};  // (row, column): columns are 0 and 1
    int32_t at_y[2] = {static_cast<int32_t>(row), 1};
    double x = 0.0;
    double y = 0.0;
    if (SafeArrayGetElement(a, at_x, &x) < 0 || SafeArrayGetElement(a, at_y, &y) < 0) {
      flush();  // the rows before the failing one are in the list, as callers expect
      return kBadElement;
    }
    if (x != x) continue;  // NaN: the list would drop it
    if (batch.empty() && (list.empty() || list.last()->x < x)) {
      list.append(x, y);  // in order with nothing pending: an append, no batch needed
      continue;
    }
    try {
      batch.push_back(Point{x, y});
    } catch (const std::bad_alloc&) {
      flush();            // the rows before it first, so the first of equal x still wins
      list.insert(x, y);  // as memory is short this most likely marks the list failed
      continue;
    }
    if (batch.size() >= std::max(kBatchRows, static_cast<size_t>(list.count()))) flush();
  }
  if (!batch.empty()) flush();
  // A row the list could not hold is a row lost: the table is not the caller's.
  if (list.status() != kOk) return kBadBounds;
  return kOk;
}

}  // namespace zelt
