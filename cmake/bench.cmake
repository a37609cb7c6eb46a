# Benchmarks (Google Benchmark): built with MARVENTO_BENCH, run by hand, never as a test.
#   build/marvento_store_bench
if(MARVENTO_BENCH)
  find_package(benchmark REQUIRED)
  add_executable(marvento_store_bench ${CMAKE_SOURCE_DIR}/tests/bench/sync_log_bench.cpp)
  target_link_libraries(marvento_store_bench PRIVATE marvento_core benchmark::benchmark)
endif()
