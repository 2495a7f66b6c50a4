# refbook: a generated 50 MB help text with a full key-binding file.
add_executable(refbook_bench ${CMAKE_CURRENT_SOURCE_DIR}/refbook_bench.cc)
target_link_libraries(refbook_bench PRIVATE refbook_lib benchmark::benchmark)
