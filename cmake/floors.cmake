# The library is built floor by floor, lowest first.  Each floor is an object
# library that sees, through its own include folder, only itself and the
# floors below it: an include of a higher floor's header does not build.
#
#   error      the error texts and the no-throw guard
#   io         byte streams and whole-file output
#   image      the picture record and its files
#   vic        the VIC-20 screen format: records, files, drawing
#   program    the VIC-20 program that shows a screen
#   colour     linear light and the colour error
#   quantiser  error rows, renderer, fitter, scorers, searches, final pass
#   convert    the whole conversion
#
# The public headers (include/tessaline/) are seen by every floor; they
# declare what the floors define and include nothing of src/.

set(TESSALINE_FLOORS error io image vic program colour quantiser convert)

# tessaline_floor(NAME SOURCES ...): the floor's object library, seeing the
# floors listed before it in TESSALINE_FLOORS.
function(tessaline_floor name)
  cmake_parse_arguments(FLOOR "" "" "SOURCES" ${ARGN})
  list(FIND TESSALINE_FLOORS ${name} at)
  if(at EQUAL -1)
    message(FATAL_ERROR "unknown floor ${name}")
  endif()
  set(view ${PROJECT_BINARY_DIR}/floors/${name})
  file(REMOVE_RECURSE ${view})
  file(MAKE_DIRECTORY ${view})
  foreach(index RANGE ${at})
    list(GET TESSALINE_FLOORS ${index} seen)
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${seen} ${view}/${seen} SYMBOLIC)
  endforeach()
  add_library(tessaline_${name} OBJECT ${FLOOR_SOURCES})
  target_include_directories(tessaline_${name}
    PRIVATE ${view}
    PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>)
  target_compile_features(tessaline_${name} PUBLIC cxx_std_20)
endfunction()

# Every floor at once, for the tests and the benchmark, which look inside.
function(tessaline_internal_view target)
  set(view ${PROJECT_BINARY_DIR}/floors/all)
  file(REMOVE_RECURSE ${view})
  file(MAKE_DIRECTORY ${view})
  foreach(seen ${TESSALINE_FLOORS})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${seen} ${view}/${seen} SYMBOLIC)
  endforeach()
  target_include_directories(${target} INTERFACE ${view})
endfunction()
