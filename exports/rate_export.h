// The frame every interest-rate export shares: refuse a null result pointer, write 0.0 to
// the result first, read the zero curve, read today's date once (a clock without a usable
// date is -9), then price, settle the status and write through the function of calls/ that
// the engine calls too.
#pragma once

#include <cstdint>

#include "frame/calendar.h"
#include "frame/point_list.h"
#include "frame/status.h"
#include "frame/two_column_reader.h"
#include "safearray.h"

namespace zelt {

// price(today, curve) -> status, writing the result itself, with the curve as read (times still
// in years).
template <typename Price>
int32_t price_off_zero_curve(SAFEARRAY** zero_curve, double* result, Price&& price) noexcept {
  if (result == nullptr) return kOutOfDomain;
  *result = 0.0;
  PointList curve;
  const int status = read_two_column_array(zero_curve, curve);
  if (status != kOk) return status;
  const DayReading today = today_day_number();
  if (today.status != kOk) return today.status;
  return price(today.day, curve);
}

}  // namespace zelt
