# One setting stretches every time limit of the tests for a slow or busy machine:
# MARVENTO_TEST_TIME_SCALE (a positive number; the environment variable of that name when
# configuring, or -D). It scales the ctest TIMEOUT of every test and is passed on to the tests,
# whose helpers (tests/scripts/support/time.mjs, tests/harness/harness_client.py,
# tests/support/time_scale.hpp) scale their waits by it.
if(DEFINED ENV{MARVENTO_TEST_TIME_SCALE} AND NOT "$ENV{MARVENTO_TEST_TIME_SCALE}" STREQUAL "")
  set(MARVENTO_TEST_TIME_SCALE "$ENV{MARVENTO_TEST_TIME_SCALE}" CACHE STRING "Scale of the tests' time limits" FORCE)
else()
  set(MARVENTO_TEST_TIME_SCALE "1" CACHE STRING "Scale of the tests' time limits")
endif()
if(NOT MARVENTO_TEST_TIME_SCALE MATCHES "^([0-9]+)(\\.([0-9]+))?$" OR MARVENTO_TEST_TIME_SCALE MATCHES "^0+(\\.0*)?$")
  message(FATAL_ERROR "MARVENTO_TEST_TIME_SCALE is '${MARVENTO_TEST_TIME_SCALE}'; it is a positive number such as 1, 2 or 1.5")
endif()

# out = ceil(seconds * MARVENTO_TEST_TIME_SCALE), in whole seconds.
function(marvento_scaled_seconds out seconds)
  string(REGEX MATCH "^([0-9]+)(\\.([0-9]+))?$" _ "${MARVENTO_TEST_TIME_SCALE}")
  set(whole ${CMAKE_MATCH_1})
  set(fraction "${CMAKE_MATCH_3}")
  math(EXPR result "${seconds} * ${whole}")
  if(NOT fraction STREQUAL "")
    string(SUBSTRING "${fraction}000" 0 3 fraction)
    string(REGEX REPLACE "^0+" "" fraction "${fraction}")
    if(NOT fraction STREQUAL "")
      math(EXPR result "${result} + (${seconds} * ${fraction} + 999) / 1000")
    endif()
  endif()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Run at the end of the top directory: every test's TIMEOUT (ctest's --timeout for those without
# one, see scripts/test.sh) is scaled, and every test hears the setting.
function(marvento_scale_test_timeouts)
  get_property(tests DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY TESTS)
  foreach(test ${tests})
    get_test_property(${test} TIMEOUT timeout)
    if(timeout)
      marvento_scaled_seconds(timeout ${timeout})
      set_tests_properties(${test} PROPERTIES TIMEOUT ${timeout})
    endif()
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT MARVENTO_TEST_TIME_SCALE=${MARVENTO_TEST_TIME_SCALE})
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL marvento_scale_test_timeouts)
