#include "handover.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace zelt_cli {
namespace {

bool executable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

// The directory this program runs from, or "" when the system does not say.
std::string program_directory() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  path[n] = '\0';
  std::string dir(path);
  const size_t slash = dir.rfind('/');
  return slash == std::string::npos ? "" : dir.substr(0, slash);
}

// Where a program is: the environment variable naming it when set (ZELT_SERVE, ZELT_DASK);
// beside an installed zelt (bin/zelt-serve; share/zelt/python/bin/zelt-dask, the package copy
// that `cmake --install` puts in place); in a build tree, the build's zelt-serve or the source
// checkout's zelt-dask.
std::string find_program(const std::string& program) {
  const bool serve = program == "zelt-serve";
  if (const char* given = std::getenv(serve ? "ZELT_SERVE" : "ZELT_DASK");
      given != nullptr && *given != '\0') {
    return given;
  }
  const std::string here = program_directory();
  std::vector<std::string> places;
  if (!here.empty()) {
    if (serve) {
      places = {here + "/zelt-serve", here + "/../serve/zelt-serve"};
    } else {
      places = {here + "/../share/zelt/python/bin/zelt-dask"};
    }
  }
#ifdef ZELT_SOURCE_DIR
  if (!serve) places.push_back(std::string(ZELT_SOURCE_DIR) + "/python/bin/zelt-dask");
#endif
  for (const std::string& p : places) {
    if (executable(p)) return p;
  }
  return "";
}

}  // namespace

const char* handover_program(int argc, char** argv) {
  if (argc < 2) return nullptr;
  if (std::strcmp(argv[1], "serve") == 0) return "zelt-serve";
  if (std::strcmp(argv[1], "scenarios") == 0) return "zelt-dask";
  if (std::strcmp(argv[1], "book") != 0) return nullptr;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--scheduler") == 0 ||
        std::strncmp(argv[i], "--scheduler=", 12) == 0) {
      return "zelt-dask";
    }
  }
  return nullptr;
}

int hand_over(const char* program, int argc, char** argv) {
  const std::string path = find_program(program);
  if (path.empty()) {
    std::cerr << "zelt: " << argv[1] << " needs " << program << " ("
              << (std::strcmp(program, "zelt-serve") == 0
                      ? "built and installed with zelt; ZELT_SERVE names another"
                      : "the Python package's; ZELT_DASK names another")
              << ")\n";
    return 2;
  }
  // zelt-dask takes the command word (book, scenarios); zelt-serve only the options.
  const int first = std::strcmp(program, "zelt-serve") == 0 ? 2 : 1;
  std::vector<char*> args;
  args.push_back(const_cast<char*>(path.c_str()));
  for (int i = first; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  execv(path.c_str(), args.data());
  std::cerr << "zelt: cannot run " << path << ": " << std::strerror(errno) << "\n";
  return 2;
}

}  // namespace zelt_cli
