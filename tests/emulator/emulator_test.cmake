# The programs of tessaline-prg run in the VICE xvic core under node: one
# test per standard over the bundled pictures (both editions) and the worst
# case; and, where tessaline-convert is built, one per standard that converts
# the test pictures with the emulator's own palette and compares its frame
# with preview.png in RGB; and one of the machine around the picture.  Label emulator.  Without node or the core (tests/emulator/
# fetch_core.sh unpacks it into TESSALINE_VICE_CORE) the tests are skipped.
set(TESSALINE_VICE_CORE ${PROJECT_SOURCE_DIR}/build/vice-core CACHE PATH
  "Folder of the unpacked VICE xvic core for the emulator tests")
find_program(NODE_PROGRAM node)

add_executable(emulator_fixture ${CMAKE_CURRENT_SOURCE_DIR}/emulator/emulator_fixture.cpp)
target_link_libraries(emulator_fixture PRIVATE tessaline_internal)

set(emulator_cases)
foreach(picture coffee-A coffee-B gradient-A gradient-B)
  list(APPEND emulator_cases ${CMAKE_CURRENT_SOURCE_DIR}/data/golden/${picture})
endforeach()
list(APPEND emulator_cases worst)

foreach(standard pal ntsc)
  if(NODE_PROGRAM)
    add_test(NAME emulator_${standard}
      COMMAND ${NODE_PROGRAM} ${CMAKE_CURRENT_SOURCE_DIR}/emulator/emulator_test.cjs
        ${TESSALINE_VICE_CORE} ${standard} $<TARGET_FILE:tessaline-prg>
        $<TARGET_FILE:emulator_fixture> ${CMAKE_CURRENT_BINARY_DIR}/emulator ${emulator_cases})
  else()
    add_test(NAME emulator_${standard} COMMAND ${CMAKE_COMMAND} -E echo "SKIPPED: no node")
  endif()
  set_tests_properties(emulator_${standard} PROPERTIES LABELS emulator TIMEOUT 600
    SKIP_REGULAR_EXPRESSION "SKIPPED:")
endforeach()

# The machine around the picture: the wrong expansion or standard, the key
# back to BASIC, RUN again.
if(NODE_PROGRAM)
  add_test(NAME emulator_machine
    COMMAND ${NODE_PROGRAM} ${CMAKE_CURRENT_SOURCE_DIR}/emulator/machine_test.cjs
      ${TESSALINE_VICE_CORE} $<TARGET_FILE:tessaline-prg> $<TARGET_FILE:emulator_fixture>
      ${CMAKE_CURRENT_BINARY_DIR}/emulator-machine ${CMAKE_CURRENT_SOURCE_DIR}/data/golden/coffee-A)
else()
  add_test(NAME emulator_machine COMMAND ${CMAKE_COMMAND} -E echo "SKIPPED: no node")
endif()
set_tests_properties(emulator_machine PROPERTIES LABELS emulator TIMEOUT 600
  SKIP_REGULAR_EXPRESSION "SKIPPED:")

set(palette_pictures)
foreach(picture coffee gradient tissue)
  list(APPEND palette_pictures ${CMAKE_CURRENT_SOURCE_DIR}/data/${picture}.ppm)
endforeach()
foreach(standard pal ntsc)
  # The emulator's colours, measured again, are still those the library bundles
  # (palette_file_test reads these files against them).
  if(NODE_PROGRAM)
    add_test(NAME emulator_colours_${standard}
      COMMAND ${NODE_PROGRAM} ${CMAKE_CURRENT_SOURCE_DIR}/emulator/measure_palette.cjs
        ${TESSALINE_VICE_CORE} $<TARGET_FILE:tessaline-prg> ${standard}
        ${CMAKE_CURRENT_SOURCE_DIR}/data/palettes/vice-${standard}.txt)
  else()
    add_test(NAME emulator_colours_${standard} COMMAND ${CMAKE_COMMAND} -E echo "SKIPPED: no node")
  endif()
  set_tests_properties(emulator_colours_${standard} PROPERTIES LABELS emulator TIMEOUT 300
    SKIP_REGULAR_EXPRESSION "SKIPPED:")
  if(NODE_PROGRAM AND TARGET tessaline-convert)
    add_test(NAME emulator_palette_${standard}
      COMMAND ${NODE_PROGRAM} ${CMAKE_CURRENT_SOURCE_DIR}/emulator/palette_test.cjs
        ${TESSALINE_VICE_CORE} ${standard} $<TARGET_FILE:tessaline-convert>
        ${CMAKE_CURRENT_BINARY_DIR}/emulator-palette ${palette_pictures})
  else()
    add_test(NAME emulator_palette_${standard}
      COMMAND ${CMAKE_COMMAND} -E echo "SKIPPED: no node or no tessaline-convert")
  endif()
  set_tests_properties(emulator_palette_${standard} PROPERTIES LABELS emulator TIMEOUT 600
    SKIP_REGULAR_EXPRESSION "SKIPPED:")
endforeach()
