# Writes a C++ source file that carries the bytes of a file, for a program
# that must hold some data of its own instead of finding it installed.
# Run in script mode, so that a cross build needs nothing but the host's
# cmake:
#   cmake -DINPUT=file -DOUTPUT=file.cc -DSYMBOL=name -DNAMESPACE=ns -P embed_file.cmake
# The source defines `const unsigned char SYMBOL[]` and
# `const std::size_t SYMBOL_size` in the namespace NAMESPACE.
foreach(var INPUT OUTPUT SYMBOL NAMESPACE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "embed_file.cmake needs -D${var}=...")
  endif()
endforeach()

file(READ "${INPUT}" hex HEX)
file(SIZE "${INPUT}" size)
if(size EQUAL 0)
  message(FATAL_ERROR "embed_file.cmake: '${INPUT}' is empty")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
# Lines of 16 bytes keep the source readable by editors and diff tools.
string(REPEAT "0x..," 16 line)
string(REGEX REPLACE "(${line})" "\\1\n" hex "${hex}")

get_filename_component(name "${INPUT}" NAME)
# Written beside the target and then renamed over it, so that an interrupted
# build never leaves a source cut short that a later build would take as up
# to date.
file(WRITE "${OUTPUT}.tmp"
  "// The bytes of ${name}, made by cmake/embed_file.cmake at build time.\n"
  "#include <cstddef>\n\n"
  "namespace ${NAMESPACE} {\n\n"
  "extern const unsigned char ${SYMBOL}[];\n"
  "extern const std::size_t ${SYMBOL}_size;\n\n"
  "const unsigned char ${SYMBOL}[] = {\n${hex}\n};\n"
  "const std::size_t ${SYMBOL}_size = ${size};\n\n"
  "}  // namespace ${NAMESPACE}\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
