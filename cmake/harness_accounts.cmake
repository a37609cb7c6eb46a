# The account commands through the headless harness, with loopback stand-ins for the platforms.
if(TARGET marvento-harness)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME harness_accounts
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tests/harness/accounts_test.py
      --harness $<TARGET_FILE:marvento-harness>)
  set_tests_properties(harness_accounts PROPERTIES LABELS harness TIMEOUT 300)
endif()
