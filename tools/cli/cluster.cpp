/*
 * Decides whether a command line belongs on a cluster and, if so, hands it to the separate
 * zelt-dask program. is_cluster_command() should be asked first, because run_on_cluster() reads
 * argv[1] without checking argc. The handover replaces the current process, so control comes back
 * only when zelt-dask cannot be found or started, and the status is then 2.
 */
#include "cluster.h"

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
  // readlink() does not terminate the string, so one byte is held back for the '\0' written below.
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  path[n] = '\0';
  std::string dir(path);
  const size_t slash = dir.rfind('/');
  return slash == std::string::npos ? "" : dir.substr(0, slash);
}

// Where zelt-dask is: ZELT_DASK when set; beside an installed zelt, the package copy that
// `cmake --install` puts in share/zelt/python; in a build tree, the source checkout's.
std::string find_zelt_dask() {
  // An empty ZELT_DASK counts as unset. A non-empty one is returned unchecked, so a wrong path
  // shows up as an execv() error instead of falling back to the other locations.
  if (const char* given = std::getenv("ZELT_DASK"); given != nullptr && *given != '\0') {
    return given;
  }
  const std::string here = program_directory();
  if (!here.empty()) {
    const std::string installed = here + "/../share/zelt/python/bin/zelt-dask";
    if (executable(installed)) return installed;
  }
#ifdef ZELT_SOURCE_DIR
  const std::string source = std::string(ZELT_SOURCE_DIR) + "/python/bin/zelt-dask";
  if (executable(source)) return source;
#endif
  return "";
}

}  // namespace

bool is_cluster_command(int argc, char** argv) {
  if (argc < 2) return false;
  if (std::strcmp(argv[1], "scenarios") == 0) return true;
  if (std::strcmp(argv[1], "book") != 0) return false;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--scheduler") == 0 ||
        std::strncmp(argv[i], "--scheduler=", 12) == 0) {
      return true;
    }
  }
  return false;
}

int run_on_cluster(int argc, char** argv) {
  const std::string program = find_zelt_dask();
  if (program.empty()) {
    std::cerr << "zelt: " << argv[1]
              << " on a cluster needs the Python package's zelt-dask (install the package, or "
                 "set ZELT_DASK to its path)\n";
    return 2;
  }
  std::vector<char*> args;
  // execv() takes char* const[], hence the cast; program must outlive args, which points into it.
  // The user's arguments follow from the subcommand on, and the list must end in a null pointer.
  args.push_back(const_cast<char*>(program.c_str()));
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  execv(program.c_str(), args.data());
  std::cerr << "zelt: cannot run " << program << ": " << std::strerror(errno) << "\n";
  return 2;
}

}  // namespace zelt_cli
