# ref2pdf: generated manuals, pages of random words and a long text without
# form feeds through the real program, and the sample's manual through
# refbook --pdf, beside enscript + ps2pdf and gzip; pages per second, the
# program's peak memory and the bytes a page.
if(TARGET ref2pdf AND TARGET refbook)
  add_executable(print_bench ${CMAKE_CURRENT_SOURCE_DIR}/print_bench.cc)
  target_compile_definitions(print_bench PRIVATE REF2PDF_EXE="$<TARGET_FILE:ref2pdf>"
    REFBOOK_EXE="$<TARGET_FILE:refbook>" SAMPLE_DIR="${PROJECT_SOURCE_DIR}/examples/refbook")
  add_dependencies(print_bench ref2pdf refbook)
endif()
