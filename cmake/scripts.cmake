# The six injected scripts go into the program as text, through the same embedder as the bridge.
include(${CMAKE_SOURCE_DIR}/cmake/modules/embed_text.cmake)
set(MARVENTO_SCRIPT_FILES)
foreach(script zhihu-login toutiao-login baijiahao-monitor zhihu-publish toutiao-publish baijiahao-publish)
  list(APPEND MARVENTO_SCRIPT_FILES ${CMAKE_SOURCE_DIR}/src/scripts/${script}.js)
endforeach()

# The publish scripts clean the article with DOMPurify's browser build, taken from web/'s
# install of the version its lock file pins (scripts/setup.sh runs npm ci there).
set(MARVENTO_WEB_LOCK ${CMAKE_SOURCE_DIR}/web/package-lock.json)
set(MARVENTO_DOMPURIFY_DIR ${CMAKE_SOURCE_DIR}/web/node_modules/dompurify)
set(MARVENTO_DOMPURIFY_BUILD ${MARVENTO_DOMPURIFY_DIR}/dist/purify.min.js)
set(marvento_dompurify_fix "run scripts/setup.sh (or scripts/npm_ci.sh web) and configure again")
if(NOT EXISTS ${MARVENTO_DOMPURIFY_BUILD} OR NOT EXISTS ${MARVENTO_DOMPURIFY_DIR}/package.json)
  message(FATAL_ERROR "DOMPurify's browser build ${MARVENTO_DOMPURIFY_BUILD} is missing: ${marvento_dompurify_fix}")
endif()
file(READ ${MARVENTO_WEB_LOCK} marvento_lock)
string(JSON marvento_dompurify_pinned ERROR_VARIABLE marvento_lock_error
  GET "${marvento_lock}" packages node_modules/dompurify version)
file(READ ${MARVENTO_DOMPURIFY_DIR}/package.json marvento_dompurify_package)
string(JSON marvento_dompurify_installed ERROR_VARIABLE marvento_package_error
  GET "${marvento_dompurify_package}" version)
if(marvento_lock_error OR marvento_package_error
   OR NOT marvento_dompurify_installed STREQUAL marvento_dompurify_pinned)
  message(FATAL_ERROR "web/node_modules holds DOMPurify ${marvento_dompurify_installed}, "
    "web/package-lock.json pins ${marvento_dompurify_pinned}: ${marvento_dompurify_fix}")
endif()
file(READ ${MARVENTO_DOMPURIFY_BUILD} marvento_dompurify_text)
if(NOT marvento_dompurify_text MATCHES "^/\\*! @license DOMPurify ")
  message(FATAL_ERROR "${MARVENTO_DOMPURIFY_BUILD} does not start with DOMPurify's licence header")
endif()
# The source-map comment names a file that no platform page has.
string(REGEX REPLACE "\n//# sourceMappingURL=[^\n]*\n?$" "\n" marvento_dompurify_text "${marvento_dompurify_text}")
file(WRITE ${CMAKE_BINARY_DIR}/generated/scripts/dompurify.js.tmp "${marvento_dompurify_text}")
configure_file(${CMAKE_BINARY_DIR}/generated/scripts/dompurify.js.tmp
  ${CMAKE_BINARY_DIR}/generated/scripts/dompurify.js COPYONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${MARVENTO_WEB_LOCK} ${MARVENTO_DOMPURIFY_DIR}/package.json ${MARVENTO_DOMPURIFY_BUILD})

# The parts the sign-in scripts are assembled from (scripts.cpp writes them in).
list(APPEND MARVENTO_SCRIPT_FILES ${CMAKE_SOURCE_DIR}/src/scripts/sign-in-core.js
  ${CMAKE_SOURCE_DIR}/src/scripts/sign-in-flow.js)
# The publish scripts' shared parts: the article sanitiser and the platform page without the
# article (scripts.cpp writes them in).
marvento_embed_texts(${CMAKE_BINARY_DIR}/generated/scripts/script_texts.hpp marvento::scripts
  ${MARVENTO_SCRIPT_FILES} ${CMAKE_SOURCE_DIR}/src/scripts/article-markup.js
  ${CMAKE_SOURCE_DIR}/src/scripts/platform-page.js ${CMAKE_BINARY_DIR}/generated/scripts/dompurify.js)

# Prints a built script, so the script tests run exactly the text the program injects.
add_executable(marvento-script-tool ${CMAKE_SOURCE_DIR}/tools/script_tool.cpp)
target_link_libraries(marvento-script-tool PRIVATE marvento_core)
