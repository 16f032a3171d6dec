# What `cmake --install` puts under the prefix: the programs, their
# manual pages, and the library with its headers and a CMake package, so that
# another project can say find_package(tessaline) and link tessaline::tessaline.

include(CMakePackageConfigHelpers)

install(TARGETS tessaline tessaline-b tessaline-view tessaline-prg RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES doc/tessaline.1 doc/tessaline-b.1 doc/tessaline-view.1 doc/tessaline-prg.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(TARGET tessaline-convert)
  install(TARGETS tessaline-convert RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Where tessaline-convert looks for it from its own folder (INSTALLED_DECODER).
  install(TARGETS tessaline-convert-decoder
          RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/tessaline)
  install(FILES doc/tessaline-convert.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

install(TARGETS tessaline_core EXPORT tessalineTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
# The public headers alone; the floors' own headers stay private.
install(DIRECTORY include/tessaline DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(TESSALINE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tessaline)
install(EXPORT tessalineTargets NAMESPACE tessaline:: DESTINATION ${TESSALINE_CMAKE_DIR})
configure_package_config_file(cmake/tessalineConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/tessalineConfig.cmake
  INSTALL_DESTINATION ${TESSALINE_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/tessalineConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tessalineConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/tessalineConfigVersion.cmake
        DESTINATION ${TESSALINE_CMAKE_DIR})

# The licence and the third-party notice go with every install.
install(FILES LICENSE NOTICE.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
