// An export's outcome matched with the pricing code's (or another export's), value by value.
// Each value is named; the result lists every one that differs (both sides, to 17 digits and as
// bits) and every named condition that fails, so a failing comparison says what failed, not only
// that something did. Values match when their bits do (a NaN matches the same NaN).
//
//   EXPECT_TRUE(zelt_test::on_one_day([&](int today) {
//     zelt_test::ExportComparison c;
//     c.status("ZQ_BlackCap status", s, zelt::kOk).value("cap", cap, want.value);
//     return c.result();
//   }));
#pragma once

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace zelt_test {

class ExportComparison {
 public:
  ExportComparison& status(const char* what, int got, int want) {
    if (got != want) {
      differences_ += std::string("\n  ") + what + ": got " + std::to_string(got) + ", expected " +
                      std::to_string(want);
    }
    return *this;
  }

  ExportComparison& value(const char* what, double got, double want) {
    uint64_t g = 0;
    uint64_t w = 0;
    std::memcpy(&g, &got, sizeof g);
    std::memcpy(&w, &want, sizeof w);
    if (g != w) {
      char line[256];
      std::snprintf(line, sizeof line,
                    "\n  %s: got %.17g (0x%016" PRIx64 "), expected %.17g (0x%016" PRIx64
                    "), difference %.3g",
                    what, got, g, want, w, got - want);
      differences_ += line;
    }
    return *this;
  }

  // A condition the compared values must meet as well (a positive price, cap != floor).
  ExportComparison& holds(const char* what, bool condition) {
    if (!condition) differences_ += std::string("\n  does not hold: ") + what;
    return *this;
  }

  testing::AssertionResult result() const {
    if (differences_.empty()) return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "the export's outcome differs from the expected one:" << differences_;
  }

 private:
  std::string differences_;
};

}  // namespace zelt_test
