// The common base of the three cash-flow schedules (bond, swap, cap), each laid out
// backwards from its last payment day.
#pragma once

namespace zelt {

class Instrument {
 public:
  // The schedule's last payment day (see each schedule for day_offset). An empty schedule
  // gives 0, which is no day of any schedule.
  virtual int last_payment_day(int day_offset) const noexcept = 0;

 protected:
  // Schedules are locals destroyed through their own type, never through this base.
  Instrument() = default;
  Instrument(const Instrument&) = default;
  Instrument& operator=(const Instrument&) = default;
  ~Instrument() = default;
};

}  // namespace zelt
