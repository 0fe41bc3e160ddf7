// The library as a host loads it: every listed export resolves by name, and the dynamic
// symbol table defines nothing else.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <string>

namespace {

// Only lines that start with ZQ_ count, and each is kept whole, so a stray trailing character
// would become part of the name. A file that fails to open gives an empty set, which
// EveryListedNameResolves rejects.
std::set<std::string> listed_names() {
  std::set<std::string> names;
  std::ifstream in(ZELT_NAMES_FILE);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("ZQ_", 0) == 0) names.insert(line);
  }
  return names;
}

TEST(ExportedSymbols, EveryListedNameResolves) {
  // RTLD_NOW resolves the library's function references during the load, so a missing dependency
  // fails here and not at a later call.
  void* lib = dlopen(ZELT_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  const std::set<std::string> names = listed_names();
  EXPECT_FALSE(names.empty());
  for (const std::string& name : names) EXPECT_NE(dlsym(lib, name.c_str()), nullptr) << name;
  dlclose(lib);
}

TEST(ExportedSymbols, NothingElseIsExported) {
  const std::string command = std::string("nm -D --defined-only ") + ZELT_LIBRARY_PATH;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> defined;
  char line[512];
  while (std::fgets(line, sizeof line, pipe.get()) != nullptr) {
    char type = 0;
    char name[400] = {0};
    unsigned long long address = 0;
    // A defined symbol's line reads as hex address, type letter and name; the width 399 leaves
    // room in name for the terminator.
    if (std::sscanf(line, "%llx %c %399s", &address, &type, name) == 3) defined.insert(name);
  }
  EXPECT_EQ(defined, listed_names());
}

}  // namespace
