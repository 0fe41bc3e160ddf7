# The rooms of the source tree as build targets. Each room compiles against a view of its
# own: a directory in the build tree holding links to only the room itself and the rooms it
# may import, so `#include "rates/x.h"` from a room that may not import rates/ finds no file
# and fails to compile. Includes stay written from the source root ("frame/x.h"); the source
# root itself is on no room's include path.
#
#   zelt_room(<room> SEES <rooms below> [HOST_ARRAYS])
#
# compiles <room>/*.cpp as the object library zelt_<room>. HOST_ARRAYS puts the host-array
# header (safearray.h) on the room's path: only the rooms that hold the host's arrays take
# it. Options set on the target zelt_core (for example the fuzz build's coverage flags)
# reach every room compiled into it. A room beside the exports that prices through the
# rooms below (an engine) is one more line, `zelt_room(engine SEES tree rates equity frame)`,
# with its objects linked where it is used; the probes in tests/rooms/ take a row per rule.

set(ZELT_ROOM_VIEWS ${CMAKE_BINARY_DIR}/rooms)

# Makes the view of a room: <views>/<room>/<each of room and sees> -> the source folder.
function(zelt_room_view room)
  set(view ${ZELT_ROOM_VIEWS}/${room})
  file(REMOVE_RECURSE ${view})
  file(MAKE_DIRECTORY ${view})
  foreach(seen IN LISTS ARGN)
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${seen} ${view}/${seen} SYMBOLIC)
  endforeach()
endfunction()

function(zelt_room room)
  cmake_parse_arguments(ROOM "HOST_ARRAYS" "" "SEES" ${ARGN})
  zelt_room_view(${room} ${room} ${ROOM_SEES})
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${room}/*.cpp)
  add_library(zelt_${room} OBJECT ${sources})
  target_include_directories(zelt_${room} PRIVATE ${ZELT_ROOM_VIEWS}/${room})
  if(ROOM_HOST_ARRAYS)
    target_include_directories(zelt_${room} PRIVATE ${PROJECT_SOURCE_DIR}/safearray)
  endif()
  target_compile_options(zelt_${room} PRIVATE ${ZELT_WARNINGS} ${ZELT_FP_FLAGS}
    -fvisibility=hidden -fvisibility-inlines-hidden
    $<TARGET_PROPERTY:zelt_core,COMPILE_OPTIONS>)
endfunction()
