# Installation: the public headers, libzelt.so, libzelt_engine.so, libzelt_risk.so and
# libzelt_safearray.so, the zelt command, a CMake package (find_package(zelt)
# gives zelt::zelt, zelt::engine, zelt::risk and zelt::zelt_safearray) and zelt.pc for
# pkg-config, each where a C or C++ project expects it.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# An installed libzelt finds libzelt_safearray beside it, whoever loads it.
set_target_properties(zelt PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(zelt_engine PROPERTIES INSTALL_RPATH "$ORIGIN" EXPORT_NAME engine)
set_target_properties(zelt_risk PROPERTIES INSTALL_RPATH "$ORIGIN" EXPORT_NAME risk)

install(TARGETS zelt zelt_engine zelt_risk zelt_safearray EXPORT zeltTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES include/zelt.h include/zelt_engine.h include/zelt_risk.h safearray/safearray.h safearray/host_array.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS zelt_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(ZELT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zelt)
install(EXPORT zeltTargets NAMESPACE zelt:: DESTINATION ${ZELT_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/zeltConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/zeltConfig.cmake INSTALL_DESTINATION ${ZELT_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/zeltConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/zeltConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/zeltConfigVersion.cmake DESTINATION ${ZELT_CMAKE_DIR})

# The prefix is found from the .pc file's own place, so an installed tree can be moved or
# installed with --prefix.
file(RELATIVE_PATH ZELT_PC_TO_PREFIX "/root/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/root")
set(ZELT_PC_PREFIX "\${pcfiledir}/${ZELT_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/zelt.pc.in ${CMAKE_CURRENT_BINARY_DIR}/zelt.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/zelt.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
