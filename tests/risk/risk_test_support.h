// Building engine calls in the risk tests: named columns and a zero curve, as a host would.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "zelt_engine.h"
#include "zelt_risk.h"

namespace risk_test {

constexpr int32_t kToday = 20261225;  // every rate test prices as of this date

struct Call {
  std::string function;
  std::deque<std::string> names;
  std::deque<std::vector<double>> numbers;
  std::deque<std::vector<int32_t>> ints;
  std::vector<zelt_column> columns;
  std::vector<double> curve_xy;
  std::vector<zelt_table> tables;
  zelt_options options{};
  int64_t n = 1;

  explicit Call(std::string f, int64_t rows = 1) : function(std::move(f)), n(rows) {
    zelt_engine_default_options(&options);
    options.today = kToday;
  }
  Call& num(const std::string& name, std::vector<double> v) {
    names.push_back(name);
    numbers.push_back(std::move(v));
    columns.push_back({names.back().c_str(), numbers.back().data(), nullptr,
                       static_cast<int64_t>(numbers.back().size())});
    return *this;
  }
  Call& num(const std::string& name, double v) { return num(name, std::vector<double>{v}); }
  Call& i32(const std::string& name, std::vector<int32_t> v) {
    names.push_back(name);
    ints.push_back(std::move(v));
    columns.push_back({names.back().c_str(), nullptr, ints.back().data(),
                       static_cast<int64_t>(ints.back().size())});
    return *this;
  }
  Call& i32(const std::string& name, int32_t v) { return i32(name, std::vector<int32_t>{v}); }
  // A shared zero curve: (years, zero rate) pairs.
  Call& curve(std::vector<double> xy) {
    curve_xy = std::move(xy);
    tables.push_back({"zero_curve", curve_xy.data(), static_cast<int64_t>(curve_xy.size() / 2), nullptr});
    return *this;
  }
  // The columns point into this object's storage: moved, never copied.
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;
  Call(Call&&) = default;

  const zelt_column* cols() const { return columns.data(); }
  int32_t ncols() const { return static_cast<int32_t>(columns.size()); }
  const zelt_table* tabs() const { return tables.data(); }
  int32_t ntabs() const { return static_cast<int32_t>(tables.size()); }

  // The engine's first result for every row; the statuses must all be 0.
  std::vector<double> price(std::vector<int32_t>* statuses = nullptr) const;
};

// A realistic upward-sloping zero curve: ten points from 3 months to 30 years.
std::vector<double> market_curve();

}  // namespace risk_test
