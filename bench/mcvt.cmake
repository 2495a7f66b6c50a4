# MCVT: expansion and compilation of large generated macro files.
add_executable(mcvt_bench ${CMAKE_CURRENT_LIST_DIR}/mcvt_bench.cc)
target_link_libraries(mcvt_bench PRIVATE mcvt_lib benchmark::benchmark)
