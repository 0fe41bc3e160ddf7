// The array reader's statuses, in the order it checks them, on malformed host arrays.
#include "frame/two_column_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "frame/status.h"
#include "host_array.hpp"

namespace zelt {
namespace {

using zelt_host::HostArray;

TEST(ReadTwoColumnArray, ReadsRowsIntoSortedList) {
  HostArray a = HostArray::table({{3, 30}, {1, 10}, {2, 20}, {1, 99}});
  PointList l;
  EXPECT_EQ(read_two_column_array(a.ref(), l), kOk);
  ASSERT_EQ(l.count(), 3);
  EXPECT_EQ(l.x_at(1), 1.0);
  EXPECT_EQ(l.y_at(1), 10.0);  // the first row of equal x wins
  EXPECT_EQ(l.y_at(3), 30.0);
}

// The reader hands rows to the list in batches; across batch boundaries the list is the one
// that inserting each row in turn gives: here 12 000 rows, descending in steps with every x
// repeated (the later repeat has another y) and NaN rows between them.
TEST(ReadTwoColumnArray, AnyRowOrderGivesTheOneByOneList) {
  std::vector<std::pair<double, double>> rows;
  for (int i = 0; i < 4000; ++i) {
    const double x = (i % 2 == 0) ? 9000.0 - i : i * 0.25;  // interleaved descending/ascending
    rows.push_back({x, i});
    rows.push_back({std::nan(""), -1.0});
    rows.push_back({x, -i - 0.5});  // a repeat: must not replace the first
  }
  HostArray a = HostArray::table(rows);
  PointList read;
  ASSERT_EQ(read_two_column_array(a.ref(), read), kOk);
  PointList one_by_one;
  for (const auto& r : rows) one_by_one.insert(r.first, r.second);
  ASSERT_EQ(read.count(), one_by_one.count());
  for (int n = 1; n <= read.count(); ++n) {
    ASSERT_TRUE(read.x_at(n) == one_by_one.x_at(n) && read.y_at(n) == one_by_one.y_at(n))
        << "point " << n << ": read (" << read.x_at(n) << ", " << read.y_at(n)
        << "), one by one (" << one_by_one.x_at(n) << ", " << one_by_one.y_at(n) << ")";
  }
}

TEST(ReadTwoColumnArray, RowsFromAnyLowerBoundAndExtraColumnsIgnored) {
  HostArray a({{2, -5}, {3, 0}});
  a.put(-5, 0, 1.0); a.put(-5, 1, 2.0); a.put(-5, 2, 77.0);
  a.put(-4, 0, 3.0); a.put(-4, 1, 4.0); a.put(-4, 2, 88.0);
  PointList l;
  EXPECT_EQ(read_two_column_array(a.ref(), l), kOk);
  ASSERT_EQ(l.count(), 2);
  EXPECT_EQ(l.y_at(2), 4.0);
}

TEST(ReadTwoColumnArray, StatusesOfMalformedArrays) {
  SAFEARRAY* none = nullptr;
  PointList l;
  EXPECT_EQ(read_two_column_array(nullptr, l), kNoArray);
  EXPECT_EQ(read_two_column_array(&none, l), kNoArray);

  HostArray one_d({{4, 0}});
  EXPECT_EQ(read_two_column_array(one_d.ref(), l), kNotTwoDimensional);
  HostArray three_d({{2, 0}, {2, 0}, {2, 0}});
  EXPECT_EQ(read_two_column_array(three_d.ref(), l), kNotTwoDimensional);

  // Columns declared from 1: column 0 cannot be read at the first row.
  HostArray from_one({{3, 0}, {2, 1}});
  EXPECT_EQ(read_two_column_array(from_one.ref(), l), kBadElement);
  EXPECT_EQ(l.count(), 0);

  // One column only: x reads, y fails; the rows before the failing one stay in the list.
  HostArray one_column({{2, 0}, {1, 0}});
  PointList partial;
  EXPECT_EQ(read_two_column_array(one_column.ref(), partial), kBadElement);
  EXPECT_EQ(partial.count(), 0);

  HostArray empty_rows({{0, 0}, {2, 0}});
  PointList e;
  EXPECT_EQ(read_two_column_array(empty_rows.ref(), e), kOk);
  EXPECT_EQ(e.count(), 0);
}

}  // namespace
}  // namespace zelt
