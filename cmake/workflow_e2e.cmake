# The user's whole job in the real program, driven through WebKitGTK's WebDriver
# (WebKitWebDriver) against the local web service and the stand-in sites inside
# tests/sites/netns.sh. Screenshots and figures go to build/e2e-output.
find_program(MARVENTO_WEBDRIVER WebKitWebDriver)
find_program(MARVENTO_WORKFLOW_NODE node)
if(TARGET marvento AND MARVENTO_WEB AND MARVENTO_WEBDRIVER AND MARVENTO_WORKFLOW_NODE
   AND EXISTS ${CMAKE_SOURCE_DIR}/service/src/main.js)
  add_test(NAME workflow_webdriver_e2e
    COMMAND ${CMAKE_SOURCE_DIR}/tests/sites/netns.sh ${MARVENTO_WORKFLOW_NODE}
      ${CMAKE_SOURCE_DIR}/tests/e2e/workflow/workflow.e2e.mjs
      --binary $<TARGET_FILE:marvento> --origin ${MARVENTO_SERVICE_ORIGIN}
      --source ${CMAKE_SOURCE_DIR} --out ${CMAKE_BINARY_DIR}/e2e-output
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tests)
  set_tests_properties(workflow_webdriver_e2e PROPERTIES
    LABELS e2e
    # Its steps take about six minutes on a quiet machine, three of them the program's own
    # 180 s time-out of a silent job; a busy machine needs the margin.
    TIMEOUT 1200
    # Most of its time it waits (that time-out, the settling of memory), so it takes one slot
    # and starts first rather than running alone at the end of a run.
    PROCESSORS 1
    COST 1000
    SKIP_RETURN_CODE 77
    RESOURCE_LOCK local_web_service
    REQUIRED_FILES ${CMAKE_SOURCE_DIR}/tests/node_modules/selenium-webdriver/package.json)
endif()
