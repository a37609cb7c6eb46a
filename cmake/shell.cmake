# The in-memory shell, shared by the unit tests and the headless harness. It lives below
# tests/fakes/shell/ so the unit-test glob does not compile it a second time.
add_library(marvento_fakes STATIC ${CMAKE_SOURCE_DIR}/tests/fakes/shell/fake_shell.cpp)
target_include_directories(marvento_fakes PUBLIC ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(marvento_fakes PUBLIC marvento_lib)
target_link_libraries(marvento_tests PRIVATE marvento_fakes)
