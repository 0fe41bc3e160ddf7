#include "equity/tree_rows.h"

#include <cstdlib>
#include <cstring>

namespace zelt {

namespace {

// The loops, written once; each instruction set's functions below inline them, so the
// compiler vectorises each for its own registers. The arguments are copied into locals by the
// caller's signature: the row is written through a double pointer, which would otherwise
// force a reload of any field it could alias.
inline void european_row(double* v, int k, double disc, double pu, double pd) noexcept {
  for (int n = 0; n <= k; ++n) v[n] = continuation(v[n + 1], v[n], disc, pu, pd);
}

template <bool kCall>
inline void american_row(double* v, const double* base, int k, double dk, double x, double disc,
                         double pu, double pd) noexcept {
  for (int n = 0; n <= k; ++n) {
    const double value = continuation(v[n + 1], v[n], disc, pu, pd);
    const double exercise = exercise_value<kCall>(base[n] + dk, x);
    v[n] = exercise > value ? exercise : value;  // a tie keeps the continuation
  }
}

template <bool kCall>
inline void maturity_row(double* v, const double* base, int k, double dk, double x) noexcept {
  for (int n = 0; n <= k; ++n) v[n] = exercise_value<kCall>(base[n] + dk, x);
}

#define ZELT_TREE_ROWS(suffix, attribute)                                                          \
  attribute void european_##suffix(double* v, int k, double disc, double pu, double pd) noexcept { \
    european_row(v, k, disc, pu, pd);                                                              \
  }                                                                                                \
  attribute void american_call_##suffix(double* v, const double* base, int k, double dk, double x, \
                                        double disc, double pu, double pd) noexcept {              \
    american_row<true>(v, base, k, dk, x, disc, pu, pd);                                           \
  }                                                                                                \
  attribute void american_put_##suffix(double* v, const double* base, int k, double dk, double x,  \
                                       double disc, double pu, double pd) noexcept {               \
    american_row<false>(v, base, k, dk, x, disc, pu, pd);                                          \
  }                                                                                                \
  attribute void maturity_call_##suffix(double* v, const double* base, int k, double dk,           \
                                        double x) noexcept {                                       \
    maturity_row<true>(v, base, k, dk, x);                                                         \
  }                                                                                                \
  attribute void maturity_put_##suffix(double* v, const double* base, int k, double dk,            \
                                       double x) noexcept {                                        \
    maturity_row<false>(v, base, k, dk, x);                                                        \
  }                                                                                                \
  const TreeRows kRows_##suffix = {european_##suffix,     american_call_##suffix,                  \
                                   american_put_##suffix, maturity_call_##suffix,                  \
                                   maturity_put_##suffix, #suffix};

ZELT_TREE_ROWS(sse2, )

#if defined(__x86_64__) && !defined(_WIN32)
#define ZELT_TREE_ROWS_DISPATCH 1
ZELT_TREE_ROWS(avx2, __attribute__((target("avx2"))))
ZELT_TREE_ROWS(avx512, __attribute__((target("avx512f"))))
#endif

#undef ZELT_TREE_ROWS

const TreeRows* choose() noexcept {
  const char* forced = std::getenv("ZELT_ISA");
  if (forced != nullptr && *forced != '\0') {
    if (const TreeRows* rows = tree_rows_for(forced)) return rows;
  }
  if (const TreeRows* rows = tree_rows_for("avx512")) return rows;
  if (const TreeRows* rows = tree_rows_for("avx2")) return rows;
  return &kRows_sse2;
}

}  // namespace

const TreeRows* tree_rows_for(const char* isa) noexcept {
  if (std::strcmp(isa, "sse2") == 0) return &kRows_sse2;
#ifdef ZELT_TREE_ROWS_DISPATCH
  __builtin_cpu_init();
  if (std::strcmp(isa, "avx2") == 0 && __builtin_cpu_supports("avx2")) return &kRows_avx2;
  if (std::strcmp(isa, "avx512") == 0 && __builtin_cpu_supports("avx512f")) return &kRows_avx512;
#endif
  return nullptr;
}

const TreeRows& tree_rows() noexcept {
  static const TreeRows* const rows = choose();  // once, on first use (thread-safe)
  return *rows;
}

}  // namespace zelt
