# Compiles a one-line file, `#include "<HEADER>"`, with a room's include path and the
# project's language flags, and checks the outcome:
#   EXPECT=compiles  the include must compile;
#   EXPECT=<name>    the compile must fail because <name> is not found (the header itself,
#                    or one it includes, such as safearray.h).
# Arguments (-D): COMPILER, INCLUDES (directories joined by '|'), HEADER, EXPECT, WORK_DIR.
string(REPLACE "|" ";" include_dirs "${INCLUDES}")
set(flags -std=c++17 -fsyntax-only -Wall -Wextra -Werror)
foreach(dir IN LISTS include_dirs)
  list(APPEND flags "-I${dir}")
endforeach()
string(MAKE_C_IDENTIFIER "${HEADER}" stem)
file(MAKE_DIRECTORY "${WORK_DIR}")
set(probe "${WORK_DIR}/${stem}.cpp")
file(WRITE "${probe}" "#include \"${HEADER}\"\n")
execute_process(COMMAND "${COMPILER}" ${flags} "${probe}"
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(EXPECT STREQUAL "compiles")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "#include \"${HEADER}\" should compile with ${include_dirs}, but:\n${out}")
  endif()
  message(STATUS "#include \"${HEADER}\" compiles, as it should")
elseif(result EQUAL 0)
  message(FATAL_ERROR "#include \"${HEADER}\" compiled with ${include_dirs}; "
                      "it should fail because ${EXPECT} is not visible")
elseif(NOT out MATCHES "${EXPECT}.*(No such file|file not found)")
  message(FATAL_ERROR "#include \"${HEADER}\" failed, but not because ${EXPECT} is missing:\n${out}")
else()
  message(STATUS "#include \"${HEADER}\" fails as it should: ${EXPECT} is not visible")
endif()
