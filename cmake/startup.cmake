# Start-up: the compiled-in configuration, the embedded front-end table and the web build.

set(MARVENTO_SERVICE_ORIGIN "http://127.0.0.2:8787" CACHE STRING
  "Origin of the web service: the web user interface's default service origin and the main window's remote capability")

string(REGEX REPLACE "/+$" "" MARVENTO_SERVICE_ORIGIN "${MARVENTO_SERVICE_ORIGIN}")
set(MARVENTO_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${MARVENTO_GENERATED_DIR}/app)

# --- configuration texts, compiled in ------------------------------------------------------
set(MARVENTO_CONFIG_FILES
  app permissions capabilities/local-pages capabilities/main-window
  capabilities/zhihu-pages capabilities/toutiao-pages capabilities/baijiahao-pages)
set(MARVENTO_CONFIG_SOURCE "// Generated from config/ at configure time. Do not edit.\n#include \"app/app_context.hpp\"\n\nnamespace marvento::config_text {\n")
foreach(name ${MARVENTO_CONFIG_FILES})
  set(file ${CMAKE_SOURCE_DIR}/config/${name}.json)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  file(READ ${file} text)
  string(REPLACE "@SERVICE_ORIGIN_PATTERN@" "${MARVENTO_SERVICE_ORIGIN}/*" text "${text}")
  string(MAKE_C_IDENTIFIER ${name} id)
  string(APPEND MARVENTO_CONFIG_SOURCE
    "const std::string_view ${id} = R\"marvento_config(${text})marvento_config\";\n")
endforeach()
string(APPEND MARVENTO_CONFIG_SOURCE "const std::string_view service_origin = \"${MARVENTO_SERVICE_ORIGIN}\";\n")
string(APPEND MARVENTO_CONFIG_SOURCE "}  // namespace marvento::config_text\n")
file(CONFIGURE OUTPUT ${MARVENTO_GENERATED_DIR}/config_text.cpp CONTENT "${MARVENTO_CONFIG_SOURCE}" @ONLY)
target_sources(marvento_core PRIVATE ${MARVENTO_GENERATED_DIR}/config_text.cpp)

# --- the web user interface's export ---------------------------------------------------------
set(MARVENTO_WEB_DIR ${CMAKE_SOURCE_DIR}/web)
# Re-checked on every build, so a web/ or an export that appears later is picked up.
file(GLOB MARVENTO_WEB_PACKAGE CONFIGURE_DEPENDS ${MARVENTO_WEB_DIR}/package.json)
file(GLOB MARVENTO_WEB_EXPORT_INDEX CONFIGURE_DEPENDS ${MARVENTO_WEB_DIR}/out/index.html)

set(MARVENTO_EMBED_DEPENDS "")
if(MARVENTO_WEB AND MARVENTO_WEB_PACKAGE)
  find_program(MARVENTO_NPM npm REQUIRED)
  # Everything the export is built from; node_modules, .next and out are outputs or installs,
  # and the web tests with their own configuration are no part of the site.
  file(GLOB MARVENTO_WEB_TOP LIST_DIRECTORIES true CONFIGURE_DEPENDS ${MARVENTO_WEB_DIR}/*)
  set(MARVENTO_WEB_INPUTS "")
  foreach(entry ${MARVENTO_WEB_TOP})
    get_filename_component(entry_name ${entry} NAME)
    if(entry_name MATCHES "^(node_modules|\\.next|out|test-results|coverage|tests|e2e|__tests__)$"
       OR entry_name MATCHES "^(vitest|playwright)\\.config\\.")
      continue()
    endif()
    if(IS_DIRECTORY ${entry})
      file(GLOB_RECURSE below CONFIGURE_DEPENDS ${entry}/*)
      list(APPEND MARVENTO_WEB_INPUTS ${below})
    else()
      list(APPEND MARVENTO_WEB_INPUTS ${entry})
    endif()
  endforeach()
  list(FILTER MARVENTO_WEB_INPUTS EXCLUDE REGEX "/(e2e|__tests__)/|\\.(test|spec)\\.[cm]?[jt]sx?$")
  # node_modules by the same rule as scripts/setup.sh (scripts/npm_ci.sh); checked on every
  # build, and the export is rebuilt only when an install happened.
  set(MARVENTO_WEB_MODULES ${MARVENTO_WEB_DIR}/node_modules/.package-lock.json)
  add_custom_target(marvento_web_modules
    COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/npm_ci.sh ${MARVENTO_WEB_DIR}
    BYPRODUCTS ${MARVENTO_WEB_MODULES}
    COMMENT "Checking the web user interface's packages (npm ci when the lock file changed)"
    USES_TERMINAL
    VERBATIM)
  set(MARVENTO_WEB_STAMP ${CMAKE_BINARY_DIR}/web-export.stamp)
  add_custom_command(
    OUTPUT ${MARVENTO_WEB_STAMP}
    COMMAND ${CMAKE_COMMAND} -E env
      NEXT_PUBLIC_MARVENTO_SERVICE_ORIGIN=${MARVENTO_SERVICE_ORIGIN}
      ${MARVENTO_NPM} run build
    COMMAND ${CMAKE_COMMAND} -E touch ${MARVENTO_WEB_STAMP}
    WORKING_DIRECTORY ${MARVENTO_WEB_DIR}
    DEPENDS ${MARVENTO_WEB_INPUTS} ${MARVENTO_WEB_MODULES}
    COMMENT "Building the web user interface (npm run build)"
    USES_TERMINAL
    VERBATIM)
  set(MARVENTO_EMBED_DIR ${MARVENTO_WEB_DIR}/out)
  list(APPEND MARVENTO_EMBED_DEPENDS ${MARVENTO_WEB_STAMP})
elseif(MARVENTO_WEB_EXPORT_INDEX)
  set(MARVENTO_EMBED_DIR ${MARVENTO_WEB_DIR}/out)
else()
  # A build without the web user interface still shows a page of its own.
  set(MARVENTO_EMBED_DIR ${CMAKE_SOURCE_DIR}/config/fallback-web)
endif()

# --- the embedded file table -----------------------------------------------------------------
add_executable(marvento-embed-web ${CMAKE_SOURCE_DIR}/tools/embed_web.cpp)
target_link_libraries(marvento-embed-web PRIVATE PkgConfig::BROTLI OpenSSL::Crypto)

set(MARVENTO_EMBEDDED_SOURCE ${MARVENTO_GENERATED_DIR}/embedded_front_end.cpp)
add_custom_command(
  OUTPUT ${MARVENTO_EMBEDDED_SOURCE}
  COMMAND marvento-embed-web ${MARVENTO_EMBED_DIR} ${MARVENTO_EMBEDDED_SOURCE}
    ${MARVENTO_GENERATED_DIR}/embedded_front_end.d
  DEPENDS marvento-embed-web ${MARVENTO_EMBED_DEPENDS}
  DEPFILE ${MARVENTO_GENERATED_DIR}/embedded_front_end.d
  COMMENT "Embedding the front-end files of ${MARVENTO_EMBED_DIR}"
  VERBATIM)
target_sources(marvento_core PRIVATE ${MARVENTO_EMBEDDED_SOURCE})

# --- the main window under Xvfb, and the start-up benchmark's floor ---------------------------
if(TARGET marvento)
  add_executable(marvento-startup-probe ${CMAKE_SOURCE_DIR}/tests/e2e/startup_probe.cpp)
  target_link_libraries(marvento-startup-probe PRIVATE marvento_gtk)
  add_test(NAME startup_main_window_e2e
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/e2e/offline.sh bash ${CMAKE_SOURCE_DIR}/tests/e2e/startup_window_test.sh
      $<TARGET_FILE:marvento> $<TARGET_FILE:marvento-startup-probe> ${CMAKE_BINARY_DIR}/e2e
      ${MARVENTO_SERVICE_ORIGIN} ${CMAKE_SOURCE_DIR})
  set_tests_properties(startup_main_window_e2e PROPERTIES LABELS e2e TIMEOUT 600 PROCESSORS 2 SKIP_RETURN_CODE 77)
  add_test(NAME startup_second_start_e2e
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/e2e/offline.sh bash ${CMAKE_SOURCE_DIR}/tests/e2e/second_start_test.sh
      $<TARGET_FILE:marvento>)
  set_tests_properties(startup_second_start_e2e PROPERTIES LABELS e2e TIMEOUT 600 PROCESSORS 2 SKIP_RETURN_CODE 77)
endif()

if(MARVENTO_BENCH)
  add_executable(marvento-startup-floor ${CMAKE_SOURCE_DIR}/tests/bench/startup_floor.cpp)
  target_link_libraries(marvento-startup-floor PRIVATE marvento_core PkgConfig::GTK)
endif()
