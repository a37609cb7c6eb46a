# The headless harness: the real start-up and dispatch on the in-memory shell, driven by JSON
# lines, with the desktop's real launcher (no window toolkit). Built with the tests, never installed.
add_executable(marvento-harness ${CMAKE_SOURCE_DIR}/tools/harness.cpp)
target_include_directories(marvento-harness PRIVATE ${CMAKE_SOURCE_DIR}/tools)
target_link_libraries(marvento-harness PRIVATE marvento_fakes marvento_platform OpenSSL::Crypto)
# The manual clock behind --manual-clock.
target_sources(marvento-harness PRIVATE ${CMAKE_SOURCE_DIR}/tests/fakes/manual_clock.cpp)

find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME harness_commands
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tests/harness/commands_test.py
    --harness $<TARGET_FILE:marvento-harness>
    --debug-build $<IF:$<CONFIG:Release,RelWithDebInfo,MinSizeRel>,0,1>)
set_tests_properties(harness_commands PROPERTIES LABELS harness TIMEOUT 300)
