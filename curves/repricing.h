// Quoted instruments priced through the engine off trial curves: each trial is one row under
// one curve (and, for the derivative in its quote, a shifted quote), and a set of trials is
// one engine batch per function used (swap for swaps, bond_price2 for the rest). The result
// of a trial is its repricing error in the quote's own terms (see zelt_curves.h).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "curves/quote_rows.h"
#include "zelt_engine.h"

namespace zelt_curves {

struct Trial {
  int64_t row;       // index into the rows
  const double* xy;  // the curve as (time in years, zero rate) pairs
  int64_t points;
  double quote_shift = 0.0;  // added to the quote before pricing (swaps: to the fixed rate)
};

class Repricing {
 public:
  // rows and options must outlive the object; options are the engine's for every batch.
  Repricing(const std::vector<Row>& rows, const zelt_options& options);

  // The repricing error of each trial into out (one per trial). Returns ZELT_ENGINE_OK,
  // an engine call error (message in error()), or ZELT_CURVES_PRICING_FAILED (error() names
  // the row and its engine status).
  int32_t errors(const std::vector<Trial>& trials, std::vector<double>& out);

  const std::string& error() const { return error_; }
  int32_t batches() const { return batches_; }

 private:
  // The engine rows of one function: a trial gives one (two for a fra: start and end). The
  // columns are the function's number and integer arguments in the order its table names them.
  struct Batch {
    Batch(const char* f, std::vector<const char*> numbers_named,
          std::vector<const char*> ints_named)
        : function(f), number_names(std::move(numbers_named)), int_names(std::move(ints_named)) {}
    const char* function;
    std::vector<const char*> number_names, int_names;
    std::vector<size_t> trial;  // the trial of each engine row
    std::vector<std::vector<double>> numbers;
    std::vector<std::vector<int32_t>> ints;
    std::vector<double> xy;
    std::vector<int64_t> offsets;
    std::vector<double> value;
    std::vector<int32_t> status;
    void clear();
    void add(size_t trial, const Trial& t, std::initializer_list<double> n,
             std::initializer_list<int32_t> i);
  };
  void add_swap(size_t k, const Trial& t);
  void add_bond_rows(size_t k, const Trial& t);
  int32_t run(Batch& b);
  int32_t check_statuses(const Batch& b, const std::vector<Trial>& trials);

  const std::vector<Row>& rows_;
  zelt_options options_;
  Batch swaps_, bonds_;
  std::string error_;
  int32_t batches_ = 0;
};

}  // namespace zelt_curves
