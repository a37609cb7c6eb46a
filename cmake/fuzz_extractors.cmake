# libFuzzer target over the profile extractors (configure with CXX=clang++ and
# -DMARVENTO_FUZZ=ON, then build the target marvento_fuzz_extractors).
#
# clang 14 cannot compile libstdc++ 12's <expected>, so the target compiles only the
# sources it needs, with a small stand-in for std::expected forced in, and does not
# touch marvento_lib (which stays a g++ build everywhere else).
if(MARVENTO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "MARVENTO_FUZZ needs clang: configure with CXX=clang++")
  endif()
  set(MARVENTO_FUZZ_EXTRACTOR_SOURCES
    ${CMAKE_SOURCE_DIR}/tests/fuzz/extractors_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/src/accounts/profile_fields.cpp
    ${CMAKE_SOURCE_DIR}/src/accounts/toutiao_profile.cpp
    ${CMAKE_SOURCE_DIR}/src/accounts/platform_profile.cpp
    ${CMAKE_SOURCE_DIR}/src/accounts/platform_hosts.cpp
    ${CMAKE_SOURCE_DIR}/src/accounts/display_name.cpp
    ${CMAKE_SOURCE_DIR}/src/accounts/cookie_snapshot.cpp
    ${CMAKE_SOURCE_DIR}/src/core/text.cpp
    ${CMAKE_SOURCE_DIR}/src/core/clock.cpp
    ${CMAKE_SOURCE_DIR}/src/core/http.cpp
    ${CMAKE_SOURCE_DIR}/src/core/http_charset.cpp
    ${CMAKE_SOURCE_DIR}/src/core/http_status.cpp)
  file(GLOB MARVENTO_FUZZ_JSON_SOURCES ${CMAKE_SOURCE_DIR}/src/core/json*.cpp)
  add_executable(marvento_fuzz_extractors ${MARVENTO_FUZZ_EXTRACTOR_SOURCES} ${MARVENTO_FUZZ_JSON_SOURCES})
  target_include_directories(marvento_fuzz_extractors PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_compile_definitions(marvento_fuzz_extractors PRIVATE SPDLOG_FMT_EXTERNAL)
  target_compile_options(marvento_fuzz_extractors PRIVATE
    -include ${CMAKE_SOURCE_DIR}/tests/fuzz/expected_compat.hpp -Wno-macro-redefined
    -fsanitize=fuzzer,address,undefined -fno-omit-frame-pointer)
  target_link_options(marvento_fuzz_extractors PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(marvento_fuzz_extractors PRIVATE
    PkgConfig::CURL PkgConfig::RE2 fmt::fmt nlohmann_json::nlohmann_json Threads::Threads)
endif()
