# The WebAssembly build against this build's tessaline, tessaline-b and
# tessaline-prg (tessaline-convert for the page's own command lines), and the page in headless Chromium (label browser).  The web preset builds the
# module and the node programs into TESSALINE_WEB_BUILD; puppeteer-core comes
# from `npm ci` in tests/browser.  Without the web build, node, chromium or
# puppeteer-core the tests are skipped, not failed.
set(TESSALINE_WEB_BUILD ${PROJECT_SOURCE_DIR}/build-web CACHE PATH
  "Build folder of the web preset, for the browser tests")
find_program(NODE_PROGRAM node)

foreach(case node_equals_native page_equals_native page_converts_photo
    page_palettes page_refuses_broken_files page_progress_and_cancel page_equals_convert page_live_settings
    page_works_offline page_opened_as_file page_on_a_phone worker_threads_or_one)
  if(NODE_PROGRAM)
    add_test(NAME browser_${case}
      COMMAND ${NODE_PROGRAM} ${CMAKE_CURRENT_SOURCE_DIR}/browser/browser_test.mjs ${case}
        ${TESSALINE_WEB_BUILD} $<TARGET_FILE_DIR:tessaline> ${CMAKE_CURRENT_SOURCE_DIR}/data
        ${CMAKE_CURRENT_BINARY_DIR}/browser-screenshots)
    set_tests_properties(browser_${case} PROPERTIES SKIP_RETURN_CODE 77)
  else()
    add_test(NAME browser_${case} COMMAND ${CMAKE_COMMAND} -E echo "SKIPPED: no node")
    set_tests_properties(browser_${case} PROPERTIES SKIP_REGULAR_EXPRESSION "SKIPPED:")
  endif()
  set_tests_properties(browser_${case} PROPERTIES LABELS "browser;whole" TIMEOUT 300 RUN_SERIAL TRUE)
endforeach()
