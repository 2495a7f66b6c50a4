# The protections a Debian package of a C++ program gets on amd64, for
# every build that is shipped or tested: the programs read macro files, help
# texts and key files that come from anywhere. TAVRO_HARDENING=OFF leaves
# them out; the sanitizer and fuzz builds do so by default, as
# _FORTIFY_SOURCE and AddressSanitizer each replace the same library
# functions.
#
# Flags given from outside (CXXFLAGS, LDFLAGS and CPPFLAGS, as
# dpkg-buildflags gives them) come after these on each command line, so a
# choice made there wins; a _FORTIFY_SOURCE level given there is taken as it
# is, since a second definition of the macro is an error under -Werror.
include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)
include(CheckLinkerFlag)
include(CheckPIESupported)

if(TAVRO_SANITIZE OR TAVRO_SANITIZE_THREAD OR TAVRO_BUILD_FUZZ)
  set(_tavro_hardening_default OFF)
else()
  set(_tavro_hardening_default ON)
endif()
option(TAVRO_HARDENING
       "Build with stack protection, fortified library calls and a read-only, position independent image"
       ${_tavro_hardening_default})

# CMake reads CXXFLAGS and LDFLAGS from the environment at the first
# configuration, but not CPPFLAGS; these are taken the same way.
if(NOT DEFINED TAVRO_CPPFLAGS)
  set(TAVRO_CPPFLAGS "$ENV{CPPFLAGS}" CACHE STRING "Preprocessor flags, from CPPFLAGS at the first configuration")
endif()
separate_arguments(_tavro_cppflags UNIX_COMMAND "${TAVRO_CPPFLAGS}")
add_compile_options(${_tavro_cppflags})

if(NOT TAVRO_HARDENING OR MSVC)
  return()
endif()

# Put each flag that the compiler (or, below, the linker) takes in front of
# the flags from outside.
function(_tavro_harden_compile)
  set(taken)
  foreach(flag ${ARGN})
    string(MAKE_C_IDENTIFIER "TAVRO_HAS${flag}" var)
    check_cxx_compiler_flag(${flag} ${var})
    if(${var})
      string(APPEND taken "${flag} ")
    endif()
  endforeach()
  set(CMAKE_CXX_FLAGS "${taken}${CMAKE_CXX_FLAGS}" PARENT_SCOPE)
endfunction()

function(_tavro_harden_link)
  set(taken)
  foreach(flag ${ARGN})
    string(MAKE_C_IDENTIFIER "TAVRO_LINKS${flag}" var)
    check_linker_flag(CXX ${flag} ${var})
    if(${var})
      string(APPEND taken "${flag} ")
    endif()
  endforeach()
  set(CMAKE_EXE_LINKER_FLAGS "${taken}${CMAKE_EXE_LINKER_FLAGS}" PARENT_SCOPE)
endfunction()

if(WIN32)
  # Address space layout randomisation over the whole 64-bit space, and no
  # code run from data pages. MinGW's stack protector comes with its own
  # runtime (libssp), linked in statically like the rest.
  _tavro_harden_link(-Wl,--dynamicbase -Wl,--high-entropy-va -Wl,--nxcompat)
  # A function with an array gets the guard, so the link needs the runtime.
  set(CMAKE_REQUIRED_FLAGS -fstack-protector-strong)
  check_cxx_source_compiles("int main(int c, char**) { char b[64]; b[c] = 0; return b[1]; }"
                            TAVRO_LINKS_STACK_PROTECTOR)
  unset(CMAKE_REQUIRED_FLAGS)
  if(TAVRO_LINKS_STACK_PROTECTOR)
    # The compiler flags are on the link line too, where they bring libssp.
    _tavro_harden_compile(-fstack-protector-strong)
    # MinGW-w64's headers check the sizes of the string and memory calls
    # (_FORTIFY_SOURCE, level 2 at most there), with the checks in the same
    # libssp; tried first, as a runtime without them fails the link.
    if(NOT "${TAVRO_CPPFLAGS} ${CMAKE_CXX_FLAGS}" MATCHES "_FORTIFY_SOURCE")
      set(CMAKE_REQUIRED_FLAGS "-O2 -D_FORTIFY_SOURCE=2 -fstack-protector-strong")
      check_cxx_source_compiles([[
        #include <cstring>
        int main(int c, char** v) { char b[8]; std::strcpy(b, v[c - 1]); return b[0]; }
      ]] TAVRO_LINKS_MINGW_FORTIFY)
      unset(CMAKE_REQUIRED_FLAGS)
      if(TAVRO_LINKS_MINGW_FORTIFY)
        add_compile_options(
          "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
      endif()
    endif()
  endif()
  return()
endif()

check_pie_supported(OUTPUT_VARIABLE _tavro_pie_output LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

_tavro_harden_compile(-fstack-protector-strong -fstack-clash-protection -fcf-protection)
# One flag without the other is refused, so they are not tried alone; every
# GCC and Clang has both.
set(CMAKE_CXX_FLAGS "-Wformat -Werror=format-security ${CMAKE_CXX_FLAGS}")
_tavro_harden_link(-Wl,-z,relro -Wl,-z,now)

# _FORTIFY_SOURCE checks only what the optimiser can see (and warns without
# it), so it goes to the optimised configurations alone; level 3 needs the
# compiler's dynamic object sizes.
if(NOT "${TAVRO_CPPFLAGS} ${CMAKE_CXX_FLAGS}" MATCHES "_FORTIFY_SOURCE")
  check_cxx_source_compiles([[
    #if !defined(__has_builtin) || !__has_builtin(__builtin_dynamic_object_size)
    #error no dynamic object sizes
    #endif
    int main() {}
  ]] TAVRO_HAS_FORTIFY_3)
  if(TAVRO_HAS_FORTIFY_3)
    set(_tavro_fortify 3)
  else()
    set(_tavro_fortify 2)
  endif()
  # A compiler that defines the macro by itself (some distributions' do)
  # would see a second definition.
  add_compile_options(
    "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=${_tavro_fortify}>")
endif()
