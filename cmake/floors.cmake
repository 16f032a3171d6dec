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
#   quantiser/reference  error rows, renderer, fitter, final pass, the
#              exhaustive search and the commit: what defines the result
#   quantiser/kernels    the vector scorers and what they hand up, each
#              processor's copy chosen once through one table
#   quantiser/scoring    the multicolour pair tree, and the choice between
#              it and the character scorer
#   quantiser/search     the fast register search
#   convert    the whole conversion
#
# A floor is a folder of src/, or of a folder there (the quantiser's floors);
# its target is tessaline_ and its name with "/" as "_".  The public headers
# (include/tessaline/) are seen by every floor; they declare what the floors
# define and include nothing of src/.

set(TESSALINE_FLOORS error io image vic program colour
  quantiser/reference quantiser/kernels quantiser/scoring quantiser/search convert)

# Links `view`/FLOOR to each floor's folder, so that `view` is an include
# folder that holds exactly those floors.
function(tessaline_floor_links view)
  file(REMOVE_RECURSE ${view})
  file(MAKE_DIRECTORY ${view})
  foreach(seen ${ARGN})
    get_filename_component(parent ${view}/${seen} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${seen} ${view}/${seen} SYMBOLIC)
  endforeach()
endfunction()

# tessaline_floor(NAME SOURCES ...): the floor's object library, seeing the
# floors listed before it in TESSALINE_FLOORS.
function(tessaline_floor name)
  cmake_parse_arguments(FLOOR "" "" "SOURCES" ${ARGN})
  list(FIND TESSALINE_FLOORS ${name} at)
  if(at EQUAL -1)
    message(FATAL_ERROR "unknown floor ${name}")
  endif()
  set(seen_floors)
  foreach(index RANGE ${at})
    list(GET TESSALINE_FLOORS ${index} seen)
    list(APPEND seen_floors ${seen})
  endforeach()
  set(view ${PROJECT_BINARY_DIR}/floors/${name})
  tessaline_floor_links(${view} ${seen_floors})
  string(REPLACE "/" "_" target tessaline_${name})
  add_library(${target} OBJECT ${FLOOR_SOURCES})
  target_include_directories(${target}
    PRIVATE ${view}
    PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>)
  target_compile_features(${target} PUBLIC cxx_std_20)
endfunction()

# Every floor at once, for the tests and the benchmark, which look inside.
function(tessaline_internal_view target)
  set(view ${PROJECT_BINARY_DIR}/floors/all)
  tessaline_floor_links(${view} ${TESSALINE_FLOORS})
  target_include_directories(${target} INTERFACE ${view})
endfunction()
