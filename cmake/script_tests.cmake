# The injected scripts in Chromium and in a real WebKitGTK window of the program's shell, each
# test file against the stand-in sites inside tests/sites/netns.sh. A new
# tests/scripts/<name>.test.mjs is picked up by the glob.
add_executable(marvento-script-runner ${CMAKE_SOURCE_DIR}/tests/scripts/webkit_script_runner.cpp)
target_link_libraries(marvento-script-runner PRIVATE marvento_gtk)

find_program(MARVENTO_NODE node)
file(GLOB MARVENTO_SCRIPT_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/scripts/*.test.mjs)
if(MARVENTO_NODE)
  foreach(test_file ${MARVENTO_SCRIPT_TESTS})
    get_filename_component(test_name ${test_file} NAME)
    string(REGEX REPLACE "\\.test\\.mjs$" "" test_name ${test_name})
    add_test(NAME scripts_${test_name}
      COMMAND ${CMAKE_SOURCE_DIR}/tests/sites/netns.sh ${MARVENTO_NODE} --test --test-reporter=spec ${test_file}
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tests)
    set_tests_properties(scripts_${test_name} PROPERTIES
      LABELS scripts
      # The editors run in real time in two browsers; a loaded machine needs the margin.
      TIMEOUT 1200
      SKIP_RETURN_CODE 77
      ENVIRONMENT "MARVENTO_SCRIPT_RUNNER=$<TARGET_FILE:marvento-script-runner>;MARVENTO_SCRIPT_TOOL=$<TARGET_FILE:marvento-script-tool>;WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1"
      REQUIRED_FILES ${CMAKE_SOURCE_DIR}/tests/node_modules/playwright-core/package.json)
  endforeach()
endif()

