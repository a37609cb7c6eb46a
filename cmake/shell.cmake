# The in-memory shell, shared by the unit tests and the headless harness. It lives below
# tests/fakes/shell/ so the unit-test glob does not compile it a second time.
add_library(marvento_fakes STATIC ${CMAKE_SOURCE_DIR}/tests/fakes/shell/fake_shell.cpp)
target_include_directories(marvento_fakes PUBLIC ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(marvento_fakes PUBLIC marvento_core)
target_link_libraries(marvento_tests PRIVATE marvento_fakes)

# Hidden windows are mapped off screen on X11, which takes Xlib itself.
pkg_check_modules(X11 IMPORTED_TARGET x11)
if(X11_FOUND)
  target_link_libraries(marvento_gtk PUBLIC PkgConfig::X11)
endif()

# The bridge scripts go into the program as text.
include(${CMAKE_SOURCE_DIR}/cmake/modules/embed_text.cmake)
marvento_embed_texts(${CMAKE_BINARY_DIR}/generated/shell/bridge_scripts.hpp marvento
  ${CMAKE_SOURCE_DIR}/src/shell/bridge_page.js ${CMAKE_SOURCE_DIR}/src/shell/bridge_isolated.js)

# Real windows: run under a display (scripts/test.sh gives them Xvfb when there is none).
add_executable(marvento_shell_e2e ${CMAKE_SOURCE_DIR}/tests/e2e/shell_e2e.cpp)
target_link_libraries(marvento_shell_e2e PRIVATE marvento_gtk)
foreach(scenario window invoke events acl iframe opener cookies setup-order hidden lifetimes)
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
  # Run with tests/bench/publish_bench.sh.
  add_executable(marvento_publish_floor ${CMAKE_SOURCE_DIR}/tests/bench/publish_floor.cpp)
  target_link_libraries(marvento_publish_floor PRIVATE PkgConfig::GTK)
endif()

# The shell contract in real windows (tests/shell_contract/; the fake shell runs it in the unit
# tests).
add_executable(marvento_shell_contract_e2e ${CMAKE_SOURCE_DIR}/tests/e2e/shell_contract_e2e.cpp)
target_include_directories(marvento_shell_contract_e2e PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/tests/e2e)
target_link_libraries(marvento_shell_contract_e2e PRIVATE marvento_gtk GTest::gtest)
add_test(NAME shell_contract_e2e
  COMMAND $<TARGET_FILE:marvento_shell_contract_e2e> ${CMAKE_BINARY_DIR}/e2e-work/shell-contract)
set_tests_properties(shell_contract_e2e PROPERTIES LABELS e2e TIMEOUT 300 ENVIRONMENT G_DEBUG=fatal-criticals)
