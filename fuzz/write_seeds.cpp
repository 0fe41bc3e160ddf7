// Writes the seed inputs of the fuzz corpus into a directory: for every export its typical
// call, and calls that change one argument to an edge (a NaN, an infinity, a zero or negative
// value, the extreme ints, every way of passing a bad table or grid, a null result pointer).
// scripts/fuzz.sh seeds runs it and merges what adds coverage into fuzz/corpus.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "harness/fuzz_input.h"

namespace {

using zelt_fuzz::Bytes;

bool write(const std::string& path, const Bytes& b) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s directory\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const std::vector<zelt_hardening::Export>& table = zelt_hardening::exports();
  int written = 0;
  for (size_t i = 0; i < table.size(); ++i) {
    const zelt_hardening::Export& e = table[i];
    bool ok = write(dir + "/" + e.name + "-typical", {static_cast<uint8_t>(i)});
    ++written;
    for (size_t k = 0; k < e.params.size(); ++k) {
      for (const zelt_fuzz::Variant& v : zelt_fuzz::seed_variants(e.params[k])) {
        ok = write(dir + "/" + e.name + "-" + e.params[k].name + "-" + v.name,
                   zelt_fuzz::seed_input(i, k, v)) &&
             ok;
        ++written;
      }
    }
    if (!ok) {
      std::fprintf(stderr, "cannot write into %s\n", dir.c_str());
      return 1;
    }
  }
  std::printf("%d seeds written to %s\n", written, dir.c_str());
  return 0;
}
