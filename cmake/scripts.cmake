# The six injected scripts go into the program as text, through the same embedder as the bridge.
include(${CMAKE_SOURCE_DIR}/cmake/modules/embed_text.cmake)
set(MARVENTO_SCRIPT_FILES)
foreach(script zhihu-login toutiao-login baijiahao-monitor zhihu-publish toutiao-publish baijiahao-publish)
  list(APPEND MARVENTO_SCRIPT_FILES ${CMAKE_SOURCE_DIR}/src/scripts/${script}.js)
endforeach()
# The parts the sign-in scripts are assembled from (scripts.cpp writes them in).
list(APPEND MARVENTO_SCRIPT_FILES ${CMAKE_SOURCE_DIR}/src/scripts/sign-in-core.js
  ${CMAKE_SOURCE_DIR}/src/scripts/sign-in-flow.js)
marvento_embed_texts(${CMAKE_BINARY_DIR}/generated/scripts/script_texts.hpp marvento::scripts
  ${MARVENTO_SCRIPT_FILES})

# Prints a built script, so the script tests run exactly the text the program injects.
add_executable(marvento-script-tool ${CMAKE_SOURCE_DIR}/tools/script_tool.cpp)
target_link_libraries(marvento-script-tool PRIVATE marvento_core)
