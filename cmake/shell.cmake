# The in-memory shell, shared by the unit tests and the headless harness. It lives below
# tests/fakes/shell/ so the unit-test glob does not compile it a second time.
add_library(marvento_fakes STATIC ${CMAKE_SOURCE_DIR}/tests/fakes/shell/fake_shell.cpp)
target_include_directories(marvento_fakes PUBLIC ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(marvento_fakes PUBLIC marvento_lib)
target_link_libraries(marvento_tests PRIVATE marvento_fakes)

# The bridge scripts go into the program as text; rewritten only when a script changes, so an
# unrelated reconfigure does not rebuild the shell.
set(MARVENTO_BRIDGE_HEADER "")
foreach(script bridge_page bridge_isolated)
  set(script_path ${CMAKE_SOURCE_DIR}/src/shell/${script}.js)
  file(READ ${script_path} script_text)
  string(APPEND MARVENTO_BRIDGE_HEADER
    "inline constexpr std::string_view k_${script}_js = R\"MARVENTO_JS(${script_text})MARVENTO_JS\";\n")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${script_path})
endforeach()
file(WRITE ${CMAKE_BINARY_DIR}/generated/shell/bridge_scripts.hpp.tmp
  "#pragma once\n#include <string_view>\nnamespace marvento {\n${MARVENTO_BRIDGE_HEADER}}\n")
configure_file(${CMAKE_BINARY_DIR}/generated/shell/bridge_scripts.hpp.tmp
  ${CMAKE_BINARY_DIR}/generated/shell/bridge_scripts.hpp COPYONLY)

# Real windows: run under a display (scripts/test.sh gives them Xvfb when there is none).
add_executable(marvento_shell_e2e ${CMAKE_SOURCE_DIR}/tests/e2e/shell_e2e.cpp)
target_link_libraries(marvento_shell_e2e PRIVATE marvento_lib)
foreach(scenario window invoke events acl iframe opener cookies setup-order)
  set(scenario_runs ${scenario})
  if(scenario STREQUAL "cookies")
    set(scenario_runs cookies-first cookies-second)
  endif()
  add_test(NAME shell_e2e_${scenario}
    COMMAND sh ${CMAKE_SOURCE_DIR}/tests/e2e/run_shell_e2e.sh $<TARGET_FILE:marvento_shell_e2e>
      ${CMAKE_BINARY_DIR}/e2e-work/shell-${scenario} ${scenario_runs})
  set_tests_properties(shell_e2e_${scenario} PROPERTIES LABELS e2e TIMEOUT 300)
endforeach()

if(MARVENTO_BENCH)
  # Run with tests/bench/bridge_bench.sh; reported, not a timed test.
  add_executable(marvento_bridge_floor ${CMAKE_SOURCE_DIR}/tests/bench/bridge_floor.cpp)
  target_link_libraries(marvento_bridge_floor PRIVATE PkgConfig::GTK)
endif()
