# The injected scripts in Chromium and in a real WebKitGTK window of the program's shell, each
# test file against the stand-in sites inside tests/sites/netns.sh. A new
# tests/scripts/<name>.test.mjs is picked up by the glob.
#
# Each file is split into entries scripts_<name>_chromium[_K] and scripts_<name>_webkit[_K] by
# tests/scripts/support/select.mjs (engine and shard from the environment), so the entries of a
# file can run side by side and cases added to a file fall into one by themselves.
add_executable(marvento-script-runner ${CMAKE_SOURCE_DIR}/tests/scripts/webkit_script_runner.cpp)
target_link_libraries(marvento-script-runner PRIVATE marvento_gtk)

# Shards per engine of the longest files, as <name>=<chromium>/<webkit>; the others get one each.
set(MARVENTO_SCRIPT_SHARDS
  baijiahao-publish=2/3 toutiao-publish=2/3 zhihu-publish=2/3
  toutiao-login=1/2 zhihu-login=1/2 baijiahao-monitor=1/2)
# What an entry costs in ctest's -j slots. Both mostly wait for the scripts' own pauses: an entry
# of either engine keeps about two thirds of a core busy (a WebKit window without compositing,
# webkit.mjs; headless Chromium sharing one browser per entry).
set(MARVENTO_SCRIPT_PROCESSORS_chromium 1)
set(MARVENTO_SCRIPT_PROCESSORS_webkit 1)
# The platforms' answers file opens four WebKit windows side by side (its lanes), not one.
set(MARVENTO_SCRIPT_PROCESSORS_publish-answers_webkit 2)

find_program(MARVENTO_NODE node)
file(GLOB MARVENTO_SCRIPT_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/scripts/*.test.mjs)
if(MARVENTO_NODE)
  foreach(test_file ${MARVENTO_SCRIPT_TESTS})
    get_filename_component(file_name ${test_file} NAME)
    string(REGEX REPLACE "\\.test\\.mjs$" "" file_name ${file_name})
    set(shards_chromium 1)
    set(shards_webkit 1)
    foreach(entry ${MARVENTO_SCRIPT_SHARDS})
      if(entry MATCHES "^${file_name}=([0-9]+)/([0-9]+)$")
        set(shards_chromium ${CMAKE_MATCH_1})
        set(shards_webkit ${CMAKE_MATCH_2})
      endif()
    endforeach()
    foreach(engine chromium webkit)
      foreach(shard RANGE 1 ${shards_${engine}})
        set(test_name scripts_${file_name}_${engine})
        set(environment MARVENTO_SCRIPT_ENGINE=${engine})
        if(shards_${engine} GREATER 1)
          set(test_name ${test_name}_${shard})
          list(APPEND environment MARVENTO_TEST_SHARD=${shard}/${shards_${engine}})
        endif()
        list(APPEND environment
          MARVENTO_SCRIPT_RUNNER=$<TARGET_FILE:marvento-script-runner>
          MARVENTO_SCRIPT_TOOL=$<TARGET_FILE:marvento-script-tool>
          MARVENTO_HARNESS=$<TARGET_FILE:marvento-harness>
          WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1)
        add_test(NAME ${test_name}
          COMMAND ${CMAKE_SOURCE_DIR}/tests/sites/netns.sh ${MARVENTO_NODE}
            --import ${CMAKE_SOURCE_DIR}/tests/scripts/support/select.mjs --test --test-reporter=spec ${test_file}
          WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tests)
        # The longest entries start first, so none of them is left running alone at the end.
        set(processors ${MARVENTO_SCRIPT_PROCESSORS_${engine}})
        if(DEFINED MARVENTO_SCRIPT_PROCESSORS_${file_name}_${engine})
          set(processors ${MARVENTO_SCRIPT_PROCESSORS_${file_name}_${engine}})
        endif()
        set(cost 0)
        if(file_name MATCHES "-publish$|^publish-")
          set(cost 500)
        endif()
        set_tests_properties(${test_name} PROPERTIES
          LABELS "scripts;scripts_${engine}"
          COST ${cost}
          # The editors run in real time in two browsers; a loaded machine needs the margin.
          TIMEOUT 1200
          PROCESSORS ${processors}
          SKIP_RETURN_CODE 77
          ENVIRONMENT "${environment}"
          REQUIRED_FILES ${CMAKE_SOURCE_DIR}/tests/node_modules/playwright-core/package.json)
      endforeach()
    endforeach()
  endforeach()
endif()
