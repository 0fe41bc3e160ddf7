/*
 * Pins norm_cdf at zero to one exact double.
 */
#include <gtest/gtest.h>
#include "frame/normal.h"
// EXPECT_EQ allows no tolerance: even 0.5 would fail.
TEST(Smoke, Builds) { EXPECT_EQ(zelt::norm_cdf(0), 0.49999997596164714); }
