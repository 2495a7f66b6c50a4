add_executable(chunker_bench ${CMAKE_CURRENT_SOURCE_DIR}/chunker_bench.cc)
target_link_libraries(chunker_bench PRIVATE chunker_lib tavro_testing benchmark::benchmark)
