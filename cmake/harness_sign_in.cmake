# Connecting accounts through the headless harness with the manual clock, the platforms played
# by loopback stand-ins.
if(TARGET marvento-harness)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME harness_sign_in
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tests/harness/sign_in_test.py
      --harness $<TARGET_FILE:marvento-harness>)
  set_tests_properties(harness_sign_in PROPERTIES LABELS harness TIMEOUT 600)
endif()
