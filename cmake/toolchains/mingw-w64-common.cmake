# What both mingw-w64 toolchains share. The "-posix" compilers are used: their C++ runtime
# is the one Debian builds for threads, and zelt's code needs none of the "-win32" ones'.
set(CMAKE_C_COMPILER ${ZELT_WINDOWS_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZELT_WINDOWS_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ZELT_WINDOWS_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${ZELT_WINDOWS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(ZELT_WINDOWS ON CACHE BOOL "Build zelt.dll and its Windows test host" FORCE)
