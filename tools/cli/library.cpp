#include "library.h"

#include <cstdlib>
#include <dlfcn.h>
#include <link.h>
#include <unordered_map>

namespace zelt_cli {
namespace {

struct Library {
  void* handle = nullptr;
  std::string path;   // the file loaded
  std::string error;  // why nothing was loaded
};

const Library& library() {
  static const Library lib = [] {
    Library l;
    const char* named = std::getenv("ZELT_LIBRARY");
    const std::string request = (named != nullptr && *named != '\0') ? named : "libzelt.so.0";
    l.handle = dlopen(request.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (l.handle == nullptr) {
      const char* why = dlerror();
      l.error = "cannot load libzelt (" + request + "): " + (why != nullptr ? why : "unknown error");
      return l;
    }
    l.path = request;
    struct link_map* map = nullptr;
    if (dlinfo(l.handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr &&
        *map->l_name != '\0') {
      l.path = map->l_name;
    }
    return l;
  }();
  return lib;
}

}  // namespace

void* find_symbol(const std::string& name, std::string* error) {
  // dlsym takes the loader's lock: each thread keeps the addresses it has found, so that a book
  // priced on every core does not queue on it.
  thread_local std::unordered_map<std::string, void*> found;
  if (const auto hit = found.find(name); hit != found.end()) return hit->second;
  const Library& lib = library();
  if (lib.handle == nullptr) {
    *error = lib.error;
    return nullptr;
  }
  void* symbol = dlsym(lib.handle, name.c_str());
  if (symbol == nullptr) {
    *error = name + " is not available in this build of libzelt (" + lib.path + ")";
    return nullptr;
  }
  found.emplace(name, symbol);
  return symbol;
}

std::string library_description() {
  const Library& lib = library();
  return lib.handle != nullptr ? lib.path : lib.error;
}

}  // namespace zelt_cli
