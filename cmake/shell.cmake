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

# The window icon: the 32 x 32 icon as a hicolor icon named after the program's identifier, in a
# resource the shell adds to the icon theme (GTK 4 windows take icons by name only).
set(MARVENTO_ICON_RESOURCE_PATH "/com/halvik/marvento/icons")
set(MARVENTO_ICONS_XML ${CMAKE_BINARY_DIR}/generated/shell/icons.gresource.xml)
set(MARVENTO_ICONS_SOURCE ${CMAKE_BINARY_DIR}/generated/shell/icons_resource.c)
file(CONFIGURE OUTPUT ${MARVENTO_ICONS_XML} CONTENT [[<?xml version="1.0" encoding="UTF-8"?>
<gresources>
  <gresource prefix="@MARVENTO_ICON_RESOURCE_PATH@">
    <file alias="32x32/apps/@MARVENTO_APP_IDENTIFIER@.png">32x32.png</file>
  </gresource>
</gresources>
]] @ONLY)
find_program(MARVENTO_GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)
add_custom_command(
  OUTPUT ${MARVENTO_ICONS_SOURCE}
  COMMAND ${MARVENTO_GLIB_COMPILE_RESOURCES} --sourcedir=${CMAKE_SOURCE_DIR}/icons --generate-source
    --manual-register --c-name=marvento_icons --target=${MARVENTO_ICONS_SOURCE} ${MARVENTO_ICONS_XML}
  DEPENDS ${MARVENTO_ICONS_XML} ${CMAKE_SOURCE_DIR}/icons/32x32.png
  COMMENT "Compiling the window icon resource"
  VERBATIM)
target_sources(marvento_gtk PRIVATE ${MARVENTO_ICONS_SOURCE})
target_compile_definitions(marvento_gtk PRIVATE MARVENTO_ICON_RESOURCE_PATH="${MARVENTO_ICON_RESOURCE_PATH}")

# The bridge scripts go into the program as text.
include(${CMAKE_SOURCE_DIR}/cmake/modules/embed_text.cmake)
marvento_embed_texts(${CMAKE_BINARY_DIR}/generated/shell/bridge_scripts.hpp marvento
  ${CMAKE_SOURCE_DIR}/src/shell/bridge_page.js ${CMAKE_SOURCE_DIR}/src/shell/bridge_isolated.js)

# Real windows: run under a display (scripts/test.sh gives them Xvfb when there is none).
add_executable(marvento_shell_e2e ${CMAKE_SOURCE_DIR}/tests/e2e/shell_e2e.cpp
  ${CMAKE_SOURCE_DIR}/tests/e2e/x11_window_probe.cpp)
target_link_libraries(marvento_shell_e2e PRIVATE marvento_gtk)
target_compile_definitions(marvento_shell_e2e PRIVATE MARVENTO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
foreach(scenario window invoke events acl iframe opener cookies setup-order hidden placement lifetimes)
  set(scenario_runs ${scenario})
  if(scenario STREQUAL "cookies")
    set(scenario_runs cookies-first cookies-second)
  endif()
  add_test(NAME shell_e2e_${scenario}
    COMMAND sh ${CMAKE_SOURCE_DIR}/tests/e2e/run_shell_e2e.sh $<TARGET_FILE:marvento_shell_e2e>
      ${CMAKE_BINARY_DIR}/e2e-work/shell-${scenario} ${scenario_runs})
  # PROCESSORS: a WebKit window costs its UI, web and network processes (see script_tests.cmake).
  set_tests_properties(shell_e2e_${scenario} PROPERTIES LABELS e2e TIMEOUT 300 PROCESSORS 2)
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
set_tests_properties(shell_contract_e2e PROPERTIES LABELS e2e TIMEOUT 300 PROCESSORS 2 ENVIRONMENT "G_DEBUG=fatal-criticals;GTK_A11Y=none")
