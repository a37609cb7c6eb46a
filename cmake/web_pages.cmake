# The web user interface's pages in the main window under Xvfb, against the local web service on
# the build's service origin.
if(TARGET marvento AND MARVENTO_WEB AND EXISTS ${CMAKE_SOURCE_DIR}/service/src/main.js)
  add_executable(marvento-pages-probe ${CMAKE_SOURCE_DIR}/tests/e2e/pages_window_probe.cpp)
  target_link_libraries(marvento-pages-probe PRIVATE marvento_gtk)
  add_test(NAME pages_main_window_e2e
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/e2e/offline.sh bash ${CMAKE_SOURCE_DIR}/tests/e2e/pages_window_test.sh
      $<TARGET_FILE:marvento-pages-probe> ${MARVENTO_SERVICE_ORIGIN} ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/e2e-pages)
  # Two walks, each guarded by its probe's own waits; this limit only ends a hung run.
  set_tests_properties(pages_main_window_e2e PROPERTIES LABELS e2e TIMEOUT 1500 PROCESSORS 2 SKIP_RETURN_CODE 77
    RESOURCE_LOCK local_web_service)
endif()

# The main-window start-up test brings up the same service on the same origin.
function(marvento_pages_share_service_lock)
  if(TEST startup_main_window_e2e)
    set_property(TEST startup_main_window_e2e APPEND PROPERTY RESOURCE_LOCK local_web_service)
  endif()
endfunction()
cmake_language(DEFER CALL marvento_pages_share_service_lock)
