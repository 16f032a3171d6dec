# cmake -P script: every #include "..." in src/, include/ and tools/ names a
# header of its own floor or a lower one (FLOORS, lowest first; a floor may be
# a folder inside another folder of src/), or a public header; none climbs
# with "..".  The build's include folders refuse a
# higher floor already; this also catches a path written relative to the file.
string(REPLACE "," ";" floors "${FLOORS}")

# The index in `floors` of the floor whose folder holds PATH (after PREFIX),
# the deepest one if floors nest; -1 if none does.
function(floor_of path prefix result)
  set(found -1)
  set(found_length 0)
  set(index 0)
  foreach(floor ${floors})
    string(LENGTH "${floor}" length)
    string(FIND "${path}" "${prefix}${floor}/" at)
    if(at EQUAL 0 AND length GREATER found_length)
      set(found ${index})
      set(found_length ${length})
    endif()
    math(EXPR index "${index} + 1")
  endforeach()
  set(${result} ${found} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/include/*.h
     ${SOURCE_DIR}/tools/*.h ${SOURCE_DIR}/tools/*.cpp)
set(problems "")
foreach(source ${sources})
  file(RELATIVE_PATH relative ${SOURCE_DIR} ${source})
  set(floor_index 999)  # the programs may include any floor
  if(relative MATCHES "^src/")
    floor_of("${relative}" "src/" floor_index)
  elseif(relative MATCHES "^include/")
    set(floor_index -1)  # public headers include public headers alone
  endif()
  file(STRINGS ${source} includes REGEX "^#include \"")
  foreach(line ${includes})
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" header "${line}")
    if(header MATCHES "\\.\\.")
      string(APPEND problems "${relative}: ${header} climbs out of its folder\n")
      continue()
    endif()
    if(NOT header MATCHES "^([a-z_-]+)/")
      string(APPEND problems "${relative}: ${header} names no floor\n")
      continue()
    endif()
    set(folder ${CMAKE_MATCH_1})
    if(folder STREQUAL "tessaline")
      continue()
    endif()
    if(floor_index EQUAL 999 AND IS_DIRECTORY ${SOURCE_DIR}/tools/${folder})
      continue()  # a program's own files, and what the programs share
    endif()
    floor_of("${header}" "" header_index)
    if(header_index EQUAL -1 OR header_index GREATER floor_index)
      string(APPEND problems "${relative}: ${header} is not below it\n")
    endif()
  endforeach()
endforeach()
if(problems)
  message(FATAL_ERROR "includes against the floors:\n${problems}")
endif()
