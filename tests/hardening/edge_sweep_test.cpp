// The fuzz corpus's seeds as a test on every build: for each export, its typical call with one
// argument at a time moved to an edge (NaN, infinities, zero, negative, huge and denormal
// doubles; zero, negative and extreme ints; every bad shape of table and grid; a null result
// pointer) must honour the contract (contract.h) and give the same bits when made twice.
// The fuzzer goes on from these; this sweep keeps them from regressing in the ordinary CI.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "harness/contract.h"
#include "harness/fuzz_input.h"

namespace zelt_hardening {
namespace {

// Edits whose fault is known and not yet fixed, "export/parameter/edit" -> the finding.
// Each has a regression test of its own under tests/hardening/; remove the line with the fix.
const std::map<std::string, std::string>& open_findings() {
  static const std::map<std::string, std::string> m = {};
  return m;
}

class EdgeSweep : public ::testing::TestWithParam<size_t> {};

TEST_P(EdgeSweep, HonoursTheContractAtEveryEdge) {
  const Export& e = exports()[GetParam()];
  Library lib(ZELT_LIBRARY_PATH);
  ASSERT_TRUE(lib.loaded()) << lib.error();
  void* symbol = lib.find(e.name);
  if (symbol == nullptr) GTEST_SKIP() << e.name << " is not in the library";
  int calls = 0;
  for (size_t k = 0; k < e.params.size(); ++k) {
    for (const zelt_fuzz::Variant& v : zelt_fuzz::seed_variants(e.params[k])) {
      const std::string id = std::string(e.name) + "/" + e.params[k].name + "/" + v.name;
      if (open_findings().count(id) != 0) continue;
      const zelt_fuzz::Bytes input = zelt_fuzz::seed_input(GetParam(), k, v);
      Call c = zelt_fuzz::decode(input.data(), input.size());
      zelt_fuzz::fold_step_counts(c);
      const Outcome first = run(c, symbol);
      EXPECT_EQ(contract_violation(c, first), "") << id << ": status " << first.status << "\n"
                                                  << describe(c);
      EXPECT_TRUE(run(c, symbol).same_bits(first)) << id << " differs when made twice\n"
                                                   << describe(c);
      ++calls;
    }
  }
  EXPECT_GT(calls, 0);
}

INSTANTIATE_TEST_SUITE_P(AllExports, EdgeSweep, ::testing::Range<size_t>(0, exports().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return std::string(exports()[info.param].name);
                         });

}  // namespace
}  // namespace zelt_hardening
