# -DMARVENTO_FUZZ=ON also builds the libFuzzer target over the profile extractors with clang,
# as a project of its own inside this build tree (the main build stays on g++). Run e.g.
#   build/fuzz-extractors/extractors_fuzz -max_len=4096 build/fuzz-extractors/corpus tests/fuzz/seeds/extractors
if(MARVENTO_FUZZ)
  find_program(MARVENTO_EXTRACTORS_CLANGXX NAMES clang++ clang++-14 REQUIRED)
  include(ExternalProject)
  ExternalProject_Add(marvento_fuzz_extractors
    SOURCE_DIR ${CMAKE_SOURCE_DIR}/tests/fuzz/extractors
    BINARY_DIR ${CMAKE_BINARY_DIR}/fuzz-extractors
    CMAKE_ARGS -DCMAKE_CXX_COMPILER=${MARVENTO_EXTRACTORS_CLANGXX} -DMARVENTO_SOURCE_DIR=${CMAKE_SOURCE_DIR}
               -DCMAKE_BUILD_TYPE=RelWithDebInfo
    BUILD_ALWAYS ON
    INSTALL_COMMAND "")
endif()
