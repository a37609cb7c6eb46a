# Publishing through the headless harness, with loopback stand-ins for the platforms.
if(TARGET marvento-harness)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME harness_publish
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tests/harness/publish_test.py
      --harness $<TARGET_FILE:marvento-harness>)
  set_tests_properties(harness_publish PROPERTIES LABELS harness TIMEOUT 600)
endif()
