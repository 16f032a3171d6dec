# cmake -P script: install BUILD_DIR into WORK_DIR/prefix, build CONSUMER_SOURCE
# against that prefix alone, and run the result.

function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${output}")
  endif()
  message(STATUS "${what}: done")
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

# The install rewrites the build's install_manifest.txt, which a user's own
# install left for uninstalling: keep theirs as it was.
set(manifest ${BUILD_DIR}/install_manifest.txt)
if(EXISTS ${manifest})
  file(RENAME ${manifest} ${WORK_DIR}-manifest.txt)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
  RESULT_VARIABLE install_status OUTPUT_VARIABLE install_output ERROR_VARIABLE install_output)
file(REMOVE ${manifest})
if(EXISTS ${WORK_DIR}-manifest.txt)
  file(RENAME ${WORK_DIR}-manifest.txt ${manifest})
endif()
if(NOT install_status EQUAL 0)
  message(FATAL_ERROR "install failed (${install_status}):\n${install_output}")
endif()

# Every page reads on its own (man -l follows no .so from another folder).
file(GLOB pages ${prefix}/share/man/man1/*.1)
foreach(page ${pages})
  file(STRINGS ${page} first LIMIT_COUNT 1)
  if(first MATCHES "^\\.so ")
    message(FATAL_ERROR "${page} only points at another page")
  endif()
endforeach()
foreach(installed bin/tessaline bin/tessaline-b bin/tessaline-view
                  share/man/man1/tessaline.1 share/man/man1/tessaline-view.1
                  include/tessaline/tessaline.h share/doc/tessaline/LICENSE)
  if(NOT EXISTS ${prefix}/${installed})
    message(FATAL_ERROR "install did not put ${installed} under the prefix")
  endif()
endforeach()

# An installed tessaline-convert finds its decoding program where the install
# put it (a crop sends even a plain 168 x 160 PPM through it).
if(EXISTS ${prefix}/bin/tessaline-convert)
  if(EXISTS ${prefix}/bin/tessaline-convert-decoder)
    message(FATAL_ERROR "install put tessaline-convert-decoder on the PATH's folder bin/")
  endif()
  run_step("convert a picture through the installed decoder" ${prefix}/bin/tessaline-convert -q
    --crop=0,0,168,160 -o ${WORK_DIR}/converted ${SOURCE_DIR}/tests/data/coffee.ppm)
  if(NOT EXISTS ${WORK_DIR}/converted/picture.prg)
    message(FATAL_ERROR "the installed tessaline-convert wrote no picture.prg")
  endif()
endif()

# Only the public headers are installed, exactly those of the source tree's include/.
file(GLOB_RECURSE installed_headers RELATIVE ${prefix}/include ${prefix}/include/*)
file(GLOB_RECURSE public_headers RELATIVE ${SOURCE_DIR}/include ${SOURCE_DIR}/include/*)
list(SORT installed_headers)
list(SORT public_headers)
if(NOT installed_headers STREQUAL public_headers)
  message(FATAL_ERROR "installed headers ${installed_headers} are not the public ${public_headers}")
endif()

run_step("configure the consumer" ${CMAKE_COMMAND} -S ${CONSUMER_SOURCE} -B ${WORK_DIR}/build
  -G ${GENERATOR}
  -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
  "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
  "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}"
  -DCMAKE_PREFIX_PATH=${prefix}
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
  -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
# The package must come from the fresh prefix, not from this source tree.
file(STRINGS ${WORK_DIR}/build/CMakeCache.txt found REGEX "^tessaline_DIR:")
string(FIND "${found}" "${prefix}/" where)
if(where EQUAL -1)
  message(FATAL_ERROR "the consumer found tessaline elsewhere: ${found}")
endif()
run_step("build the consumer" ${CMAKE_COMMAND} --build ${WORK_DIR}/build)
run_step("run the consumer" ${WORK_DIR}/build/consumer)
file(REMOVE_RECURSE ${WORK_DIR})
