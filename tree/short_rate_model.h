// The short-rate models of the tree exports, by the code a caller passes.
#pragma once

namespace zelt {

// What each model code means for the tree: the state the lattice lays out (rate_transform.h)
// and where the zero curves seen from the nodes come from.
enum class ShortRateModel {
  kNormal,      // code 0: x = r; node curves from the closed form (ShortRateTree::term_rate)
  kLognormal,   // code 1: x = ln r; node curves from the tree's own zero-bond prices
  kTable,       // code 2: the table transform; node curves from the tree's zero-bond prices
  kNormalSwept  // any other code: x = r; node curves from the tree's zero-bond prices
};

constexpr int kNormalModelCode = 0;
constexpr int kLognormalModelCode = 1;
constexpr int kTableModelCode = 2;

constexpr ShortRateModel short_rate_model(int code) noexcept {
  switch (code) {
    case kNormalModelCode:
      return ShortRateModel::kNormal;
    case kLognormalModelCode:
      return ShortRateModel::kLognormal;
    case kTableModelCode:
      return ShortRateModel::kTable;
    default:
      return ShortRateModel::kNormalSwept;
  }
}

// The transform mode of a model (rate_transform.h): 0 identity, 1 logarithm, 2 table.
constexpr int transform_mode(ShortRateModel m) noexcept {
  return m == ShortRateModel::kLognormal ? 1 : m == ShortRateModel::kTable ? 2 : 0;
}

// Whether node curves come from the backward sweep of zero-bond prices over the whole tree
// (every model but the normal one, whose node curves are closed-form).
constexpr bool sweeps_zero_bonds(ShortRateModel m) noexcept {
  return m != ShortRateModel::kNormal;
}

}  // namespace zelt
