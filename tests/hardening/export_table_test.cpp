// The export table the hardening machinery runs on: one row per export of the public header,
// each row's parameters matching the header's signature, and the typical call of every export
// the library has honouring the contract (so the fuzzer and the thread test start from
// calls that price).
#include "harness/export_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include "harness/contract.h"
#include "harness/host_call.h"

namespace zelt_hardening {
namespace {

TEST(ExportTable, EveryRowMatchesTheHeaderSignature) {
  std::set<std::string> names;
  for (const Export& e : exports()) {
    EXPECT_TRUE(names.insert(e.name).second) << e.name << " has two rows";
    ASSERT_EQ(e.params.size(), e.signature.size()) << e.name;
    for (size_t k = 0; k < e.params.size(); ++k) {
      const Kind declared = e.params[k].kind == Kind::kGrid ? Kind::kTable : e.params[k].kind;
      EXPECT_EQ(declared, e.signature[k])
          << e.name << " parameter " << k << " " << e.params[k].name;
    }
  }
  EXPECT_EQ(names.size(), 24u);
}

TEST(ExportTable, EveryListedExportHasARow) {
  std::ifstream in(ZELT_NAMES_FILE);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("ZQ_", 0) == 0) {
      EXPECT_NE(find_export(line), nullptr) << line;
    }
  }
}

TEST(ExportTable, TypicalCallsPriceAndHonourTheContract) {
  Library lib(ZELT_LIBRARY_PATH);
  ASSERT_TRUE(lib.loaded()) << lib.error();
  std::string missing;
  for (const Available& a : available_exports(lib, missing)) {
    const Call c = typical_call(*a.row);
    const Outcome out = run(c, a.symbol);
    EXPECT_EQ(out.status, ZQ_STATUS_OK) << describe(c);
    EXPECT_EQ(contract_violation(c, out), "") << describe(c);
    for (double v : out.results) EXPECT_TRUE(std::isfinite(v)) << describe(c);
  }
  if (!missing.empty()) std::printf("not in the library, skipped:%s\n", missing.c_str());
}

}  // namespace
}  // namespace zelt_hardening
