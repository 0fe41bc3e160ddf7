# zelt.dll for Windows (x86-64 or 32-bit x86), cross-compiled with mingw-w64 from the same
# sources as libzelt.so; selected by the toolchain files in cmake/toolchains/. The exports
# read and write the platform's own arrays through oleaut32; the stand-in library is not built.
#
# Floating point as on Linux: no contraction into FMA, no fast-math, no tuning to the build
# machine; on 32-bit x86 the arithmetic runs in SSE2 registers, not in the x87 unit's 80-bit
# ones, so that no intermediate is kept wider than a double.
set(ZELT_WINDOWS_FP_FLAGS ${ZELT_FP_FLAGS})
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  list(APPEND ZELT_WINDOWS_FP_FLAGS -msse2 -mfpmath=sse)
endif()

file(GLOB ZELT_CORE_SOURCES CONFIGURE_DEPENDS
  frame/*.cpp equity/*.cpp rates/*.cpp tree/*.cpp calls/*.cpp)
file(GLOB ZELT_EXPORT_SOURCES CONFIGURE_DEPENDS exports/*.cpp)

# windows/ holds the header that maps the array calls onto oleaut32's; it stands where the
# stand-in's header stands in the Linux build. localtime_r is mingw-w64's reentrant wrapper
# of localtime_s.
add_library(zelt_core STATIC ${ZELT_CORE_SOURCES})
target_include_directories(zelt_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}
  ${CMAKE_CURRENT_SOURCE_DIR}/include ${CMAKE_CURRENT_SOURCE_DIR}/windows)
target_compile_options(zelt_core PRIVATE ${ZELT_WARNINGS} ${ZELT_WINDOWS_FP_FLAGS})
target_compile_definitions(zelt_core PUBLIC _POSIX_THREAD_SAFE_FUNCTIONS=200112L
  WIN32_LEAN_AND_MEAN NOMINMAX)

# The DLL exports the functions zelt.h marks __declspec(dllexport) and nothing else; on
# 32-bit x86 --kill-at drops the @n of the stdcall names, so GetProcAddress finds
# "ZQ_BlackScholes". The C and C++ runtimes of mingw-w64 are linked in, so the DLL needs
# only the system's own DLLs (kernel32, msvcrt, oleaut32).
add_library(zelt SHARED ${ZELT_EXPORT_SOURCES} windows/platform_math.c)
target_compile_options(zelt PRIVATE ${ZELT_WARNINGS} ${ZELT_WINDOWS_FP_FLAGS})
target_compile_definitions(zelt PRIVATE ZELT_BUILDING_DLL)  # zelt.h: dllexport here, dllimport for hosts
target_link_libraries(zelt PRIVATE zelt_core oleaut32)
target_link_options(zelt PRIVATE -static -static-libgcc -static-libstdc++)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  target_link_options(zelt PRIVATE -Wl,--kill-at)
endif()
set_target_properties(zelt PROPERTIES PREFIX "" OUTPUT_NAME zelt IMPORT_PREFIX "lib")

if(ZELT_TESTS)
  add_subdirectory(tests/windows)
endif()
