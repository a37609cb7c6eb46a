# -DMARVENTO_FUZZ=ON builds the libFuzzer targets of tests/fuzz with clang, as a project of their
# own inside this build tree (the main build stays on g++). Run e.g.
#   build/fuzz/json_reader_fuzz -dict=tests/fuzz/json.dict build/fuzz/corpus-json tests/fuzz/seeds/json_reader
if(MARVENTO_FUZZ)
  find_program(MARVENTO_CLANGXX NAMES clang++ clang++-14 REQUIRED)
  include(ExternalProject)
  ExternalProject_Add(marvento_fuzzers
    SOURCE_DIR ${CMAKE_SOURCE_DIR}/tests/fuzz
    BINARY_DIR ${CMAKE_BINARY_DIR}/fuzz
    CMAKE_ARGS -DCMAKE_CXX_COMPILER=${MARVENTO_CLANGXX} -DMARVENTO_SOURCE_DIR=${CMAKE_SOURCE_DIR}
               -DCMAKE_BUILD_TYPE=RelWithDebInfo
    BUILD_ALWAYS ON
    INSTALL_COMMAND "")
endif()
