// The bracketed search every inversion uses: find x in [low, high] at which the caller's
// function prices each row at its target, pricing the trial x of all unfinished rows in one
// engine batch per round (Algorithm 748, toms748_rows.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "risk/repricer.h"

namespace zelt_risk {

// Puts the trial points x (x[k] for the k-th row priced) into a repricing, reusing what the
// repricing already holds from the round before.
using TrialSetter = std::function<void(const std::vector<double>& x, Reprice& r)>;

struct SearchSettings {
  double low = 0.0, high = 0.0;
  int32_t grid =
      2;  // points priced before the search, evenly in log between low and high (2: the ends)
  double tolerance = 1e-10;  // on the bracket's width
  // A row whose price fixes x only to a span wider than this (each side of the root) is
  // ZELT_RISK_UNDETERMINED (0: the tolerance).
  double undetermined = 0.0;
  double flat_span() const { return undetermined > 0 ? undetermined : tolerance; }
  double price_tolerance = 0.0;  // also stop once |price / target - 1| is at most this
  int32_t max_evaluations = 100;
  const char* what = "volatility";  // for the messages
};

// An allocator whose resize leaves new numbers unwritten, so that a million-row result is
// first written (and its pages faulted in) by the threads that fill it.
template <typename T>
struct Unwritten : std::allocator<T> {
  using std::allocator<T>::allocator;
  template <typename U>
  struct rebind {
    using other = Unwritten<U>;
  };
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
};
template <typename T>
using RowValues = std::vector<T, Unwritten<T>>;

struct SearchResult {
  RowValues<double> x, price_low, price_high, bracket_low, bracket_high;
  RowValues<int32_t> status, evaluations;
  // n rows of NaN values, status 0 and no evaluations, written on up to `threads` threads.
  void reset(int64_t n, int32_t threads = 1);
  // The same for the given rows only.
  void reset_rows(const std::vector<int64_t>& rows);
};

// Returns 0, or the engine's call error (message in rp.error()). Failed rows are reported
// through the options' message handler. With `only`, just those rows (ascending) are searched;
// the others keep out's NaN and status 0, or, where `out` is already sized for every row,
// whatever it holds (only the rows searched are reset).
//
// A converged row whose price is too flat in x for its rounding to fix x to the tolerance
// (4 ulps of the target over the slope across the final bracket exceed s.flat_span()) is
// ZELT_RISK_UNDETERMINED, with x NaN and bracket_low / bracket_high the interval of x within
// which the price stays within those 4 ulps (to first order).
int32_t search(Repricer& rp, const double* targets, const SearchSettings& s, const TrialSetter& set,
               SearchResult& out, const std::vector<int64_t>* only = nullptr);

// Row i's answer withdrawn: the price fixes x only to [low, high]. Writes out's row, tells the
// options' message handler; from the calling thread only.
void flag_undetermined(Repricer& rp, double target, const SearchSettings& s, int64_t i, double low,
                       double high, SearchResult& out);

// Half the width of the interval of x over which a price with slope `slope` (per unit of x)
// stays within 4 ulps of `target`: the price's own rounding, seen in x. Infinite on a slope
// of 0.
double rounding_half_width(double target, double slope);

// Writes `text` into a caller's error buffer (may be NULL) and returns `code`.
int32_t call_error(char* error, size_t capacity, int32_t code, const std::string& text);

}  // namespace zelt_risk
