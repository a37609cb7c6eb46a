# Publishing through the headless harness, with loopback stand-ins for the platforms: one entry
# per test method (harness_publish_<method>), so they can run side by side; a method added to
# the file gets its entry at the next configure.
if(TARGET marvento-harness)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(publish_tests ${CMAKE_SOURCE_DIR}/tests/harness/publish_test.py)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${publish_tests})
  file(STRINGS ${publish_tests} publish_methods REGEX "^    def test_[A-Za-z0-9_]+\\(")
  foreach(line ${publish_methods})
    string(REGEX REPLACE "^    def (test_[A-Za-z0-9_]+)\\(.*" "\\1" method "${line}")
    string(REGEX REPLACE "^test_" "" entry "${method}")
    add_test(NAME harness_publish_${entry}
      COMMAND Python3::Interpreter ${publish_tests} --harness $<TARGET_FILE:marvento-harness> -k "*.${method}")
    set_tests_properties(harness_publish_${entry} PROPERTIES LABELS harness TIMEOUT 600)
  endforeach()
endif()
