# ref2pdf: generated manuals of 2,000 and 20,000 pages through the real
# program; pages per second and the program's peak memory.
if(TARGET ref2pdf AND TAVRO_PDF)
  add_executable(print_bench ${CMAKE_CURRENT_SOURCE_DIR}/print_bench.cc)
  target_compile_definitions(print_bench PRIVATE REF2PDF_EXE="$<TARGET_FILE:ref2pdf>")
  add_dependencies(print_bench ref2pdf)
endif()
