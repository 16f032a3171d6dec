# Installs the build into a fresh prefix, then configures, builds and runs the
# project in this folder against it, as an outside project would use the
# package.  The consumer converts a whole picture, so the test exists only in
# Release builds.
if(CMAKE_BUILD_TYPE STREQUAL "Release")
  add_test(NAME installed_package_consumer
    COMMAND ${CMAKE_COMMAND}
      -DBUILD_DIR=${PROJECT_BINARY_DIR}
      -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
      -DCONSUMER_SOURCE=${CMAKE_CURRENT_SOURCE_DIR}/consumer
      -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/consumer-work
      -DGENERATOR=${CMAKE_GENERATOR}
      -DCXX_COMPILER=${CMAKE_CXX_COMPILER}
      "-DCXX_FLAGS=${CMAKE_CXX_FLAGS}"
      "-DLINKER_FLAGS=${CMAKE_EXE_LINKER_FLAGS}"
      -P ${CMAKE_CURRENT_SOURCE_DIR}/consumer/run_consumer.cmake)
  set_tests_properties(installed_package_consumer PROPERTIES TIMEOUT 600 LABELS whole)
endif()

add_test(NAME readme_embedding_example
  COMMAND ${CMAKE_COMMAND} -DREADME=${PROJECT_SOURCE_DIR}/README.md
    -DEXAMPLE=${CMAKE_CURRENT_SOURCE_DIR}/consumer/main.cpp
    -P ${CMAKE_CURRENT_SOURCE_DIR}/consumer/check_readme_example.cmake)
