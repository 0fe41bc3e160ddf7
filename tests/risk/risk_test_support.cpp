/*
 * Prices a Call through the engine, sizing the result buffers from the engine's own catalog, and
 * supplies a fixed zero curve for the tests.
 */
#include "risk/risk_test_support.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace risk_test {

std::vector<double> Call::price(std::vector<int32_t>* statuses) const {
  const nlohmann::json cat = nlohmann::json::parse(zelt_engine_catalog_json());
  size_t nresults = 0;
  // A name the catalog lacks leaves nresults at 0, so the return value falls back to n zeros.
  for (const auto& f : cat["functions"])
    if (f["name"] == function) nresults = f["results"].size();
  std::vector<std::vector<double>> out(nresults, std::vector<double>(n));
  std::vector<double*> ptrs;
  for (auto& v : out) ptrs.push_back(v.data());
  std::vector<int32_t> st(n);
  char err[256] = {0};
  const int32_t rc = zelt_engine_price(function.c_str(), n, cols(), ncols(), tabs(), ntabs(), &options,
                                       ptrs.data(), static_cast<int32_t>(ptrs.size()), st.data(), err, sizeof err);
  // EXPECT, not ASSERT: a failed call is recorded and the function still returns a vector of n
  // values.
  EXPECT_EQ(rc, 0) << function << ": " << err;
  if (statuses) {
    *statuses = st;
  } else {
    for (int64_t i = 0; i < n; ++i) EXPECT_EQ(st[i], 0) << function << " row " << i;
  }
  return out.empty() ? std::vector<double>(n) : out[0];
}

std::vector<double> market_curve() {
  return {0.25, 0.0300, 0.5, 0.0310, 1.0, 0.0325, 2.0, 0.0345, 3.0, 0.0360,
          5.0,  0.0380, 7.0, 0.0392, 10.0, 0.0405, 20.0, 0.0420, 30.0, 0.0425};
}

}  // namespace risk_test
