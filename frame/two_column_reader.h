// Reading a caller's two-column host array (x in column 0, y in column 1, one point per row
// over the first dimension) into a PointList.
#pragma once

#include "frame/point_list.h"
#include "safearray.h"

namespace zelt {

// Statuses, in the order they are checked:
//   -4 no array (array is null or points to NULL); -5 not exactly two dimensions;
//   -1 a bound of dimension 1 cannot be read, or a row could not be kept for want of memory
//   (list.status() is then -1: the table is incomplete); -2 the elements are not doubles
//   (VT_R8), nothing read, or an element cannot be read (the rows read before it are
//   already in list; callers discard it). 0 when every row was read.
// Rows are added to list as given (it is not cleared first); columns beyond 1 are ignored.
// Any row order costs O(n log n); the memory held is that of the rows kept plus a bounded
// batch, and at most 16 MB reserved from the bounds the array declares.
int read_two_column_array(SAFEARRAY** array, PointList& list);

}  // namespace zelt
