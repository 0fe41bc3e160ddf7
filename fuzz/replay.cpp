// zelt_fuzz_replay: runs saved fuzz inputs once each against a library built without
// instrumentation, writing out each call with its status, its time and any breach of the
// contract. The fuzzer's per-input timeout is measured on the instrumented build, where a
// legitimate call near an export's work bound can run a hundred times slower; this is the
// judge of whether such an input is a real hang.
//
//   zelt_fuzz_replay [--max-seconds S] FILE...
//
// Exits 1 when a call breaks the contract or takes longer than S seconds (default 10).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "harness/contract.h"
#include "harness/fuzz_input.h"

int main(int argc, char** argv) {
  double max_seconds = 10;
  int first = 1;
  if (argc > 2 && std::strcmp(argv[1], "--max-seconds") == 0) {
    max_seconds = std::atof(argv[2]);
    first = 3;
  }
  zelt_hardening::Library lib(ZELT_LIBRARY_PATH);
  if (!lib.loaded()) {
    std::fprintf(stderr, "cannot load %s: %s\n", ZELT_LIBRARY_PATH, lib.error().c_str());
    return 2;
  }
  int faults = 0;
  for (int i = first; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    zelt_hardening::Call c = zelt_fuzz::decode(bytes.data(), bytes.size());
    if (c.target == nullptr) continue;
    zelt_fuzz::fold_step_counts(c);
    void* symbol = lib.find(c.target->name);
    if (symbol == nullptr) {
      std::printf("%s: %s is not in the library\n", argv[i], c.target->name);
      continue;
    }
    const auto start = std::chrono::steady_clock::now();
    const zelt_hardening::Outcome out = zelt_hardening::run(c, symbol);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::string verdict = zelt_hardening::contract_violation(c, out);
    if (verdict.empty() && seconds > max_seconds) verdict = "slower than the bound";
    faults += !verdict.empty();
    std::printf("%s: status %d in %.3f s%s%s\n  %s\n", argv[i], out.status, seconds,
                verdict.empty() ? "" : ": ", verdict.c_str(), zelt_hardening::describe(c).c_str());
  }
  return faults == 0 ? 0 : 1;
}
