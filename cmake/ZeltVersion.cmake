# zelt_version.h, generated from project(zelt VERSION ...): the engine's version string (and
# the catalog's) come from it, so nothing else in the sources spells the version.
configure_file(${CMAKE_CURRENT_LIST_DIR}/zelt_version.h.in
  ${PROJECT_BINARY_DIR}/generated/zelt_version.h @ONLY)
add_library(zelt_version INTERFACE)
target_include_directories(zelt_version INTERFACE ${PROJECT_BINARY_DIR}/generated)
