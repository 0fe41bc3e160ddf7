// libFuzzer harness over every export. Each input chooses an export and all its arguments
// (fuzz_input.h); the harness loads the instrumented libzelt.so by name, makes the call twice
// on fresh host arrays and stops the run (abort, with the call written out) when
//   - the library crashes, reads or writes out of bounds, leaks or hits undefined behaviour
//     (AddressSanitizer, LeakSanitizer, UndefinedBehaviorSanitizer),
//   - a call runs longer than libFuzzer's -timeout (an unbounded loop or step count),
//   - the outcome breaks the contract (contract.h: a status outside the export's vocabulary,
//     a null result pointer not refused with -9, results written on a failure that promises
//     to leave them, or not cleared where it promises to clear them, an input table changed,
//     a display grid changed by a call that failed before writing),
//   - the two calls differ in any bit (results may depend only on the arguments).
// Exports the library does not define are skipped, and their inputs are kept out of the corpus.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "harness/contract.h"
#include "harness/fuzz_input.h"

namespace {

zelt_hardening::Library& library() {
  static zelt_hardening::Library lib(ZELT_LIBRARY_PATH);
  return lib;
}

// ZELT_FUZZ_EXPORTS=ZQ_TreeCap,ZQ_TreeSwapOption fuzzes those exports only.
bool chosen(const char* name) {
  static const char* only = std::getenv("ZELT_FUZZ_EXPORTS");
  if (only == nullptr || *only == '\0') return true;
  const std::string list = std::string(",") + only + ",";
  return list.find(std::string(",") + name + ",") != std::string::npos;
}

[[noreturn]] void fail(const zelt_hardening::Call& c, const std::string& what) {
  std::fprintf(stderr, "\n==zelt_fuzz== %s\n==zelt_fuzz== call: %s\n", what.c_str(),
               zelt_hardening::describe(c).c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!library().loaded()) {
    std::fprintf(stderr, "cannot load %s: %s\n", ZELT_LIBRARY_PATH, library().error().c_str());
    std::exit(2);
  }
  std::string missing;
  zelt_hardening::available_exports(library(), missing);
  if (!missing.empty())
    std::fprintf(stderr, "zelt_fuzz: not in the library, skipped:%s\n", missing.c_str());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zelt_hardening::Call c = zelt_fuzz::decode(data, size);
  if (c.target == nullptr) return -1;
  zelt_fuzz::fold_step_counts(c);
  void* symbol = library().find(c.target->name);
  if (symbol == nullptr || !chosen(c.target->name)) return -1;
  // ZELT_FUZZ_PRINT=1 writes each call out before making it: for a timeout or a crash in the
  // library, run the harness on the saved input with it set.
  static const bool print = std::getenv("ZELT_FUZZ_PRINT") != nullptr;
  if (print) std::fprintf(stderr, "==zelt_fuzz== call: %s\n", zelt_hardening::describe(c).c_str());
  const zelt_hardening::Outcome first = zelt_hardening::run(c, symbol);
  const std::string violation = zelt_hardening::contract_violation(c, first);
  if (!violation.empty()) fail(c, violation + " (status " + std::to_string(first.status) + ")");
  const zelt_hardening::Outcome second = zelt_hardening::run(c, symbol);
  if (!second.same_bits(first)) fail(c, "the same call gave different results twice");
  return 0;
}
