// The binomial tree's row loops (equity/equity_tree.cpp): one backward step of the values,
// European or with early exercise, and the payoff at maturity. They hold no transcendental
// call, so the compiler turns them into vector code; they are compiled for three instruction
// sets (SSE2, the x86-64 baseline; AVX2; AVX-512F) and the widest the processor has is taken
// once, when first used. Every path does the same IEEE operations on every node (no fused
// multiply-add: -ffp-contract=off), so the values are bit for bit the same on each.
//
// ZELT_ISA=sse2|avx2|avx512 in the environment forces a path (for the tests, and for anyone
// chasing a difference); a path the processor lacks is not taken, the widest it has is. The
// Windows build and processors other than x86-64 take the baseline only.
#pragma once

namespace zelt {

// Immediate exercise value, replaced by 0 when negative (a NaN passes through).
template <bool kCall>
inline double exercise_value(double stock, double strike) noexcept {
  double e = kCall ? stock - strike : strike - stock;
  if (e < 0) e = 0;
  return e;
}

// The discounted expectation over the two successors of a node.
inline double continuation(double value_up, double value_down, double discount, double p,
                           double q) noexcept {
  return discount * (p * value_up + q * value_down);
}

// Node n of the step being rolled back reads nodes n and n + 1 of the next step from the same
// row and is written after its last read. stock_base[n] is node n's stock less the step's
// dividend present value; dividend is that value.
struct TreeRows {
  // row[n] = discount (p row[n + 1] + q row[n]), n = 0..k.
  void (*european)(double* row, int k, double discount, double p, double q) noexcept;
  // The same, then the larger of it and the exercise value (a tie keeps the continuation).
  void (*american_call)(double* row, const double* stock_base, int k, double dividend,
                        double strike, double discount, double p, double q) noexcept;
  void (*american_put)(double* row, const double* stock_base, int k, double dividend, double strike,
                       double discount, double p, double q) noexcept;
  // row[n] = the exercise value at maturity.
  void (*maturity_call)(double* row, const double* stock_base, int k, double dividend,
                        double strike) noexcept;
  void (*maturity_put)(double* row, const double* stock_base, int k, double dividend,
                       double strike) noexcept;
  const char* isa;  // "sse2", "avx2" or "avx512"
};

// The path in use.
const TreeRows& tree_rows() noexcept;

// The path for one instruction set ("sse2", "avx2", "avx512"), or nullptr when the processor
// (or the build) has none: for the tests, which compare the paths.
const TreeRows* tree_rows_for(const char* isa) noexcept;

}  // namespace zelt
