# Installation and packages: the programs, each with its manual page, the
# licence and the changelog; `cpack` makes a .deb on Linux and a .zip on
# Windows. Programs and pages that are not (yet) in the tree are left out.
include(GNUInstallDirs)

# The programs by target. mkkey is installed as tavro-mkkey (its output
# name), since a bare mkkey is too generic for a system's program directory.
set(_tavro_programs)
foreach(target refbook MCVT CHUNKER mkkey ref2pdf)
  if(TARGET ${target})
    get_target_property(name ${target} OUTPUT_NAME)
    if(NOT name)
      set(name ${target})
    endif()
    list(APPEND _tavro_programs ${name})
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    # strip keeps .comment, the compiler's version string, which no one
    # running the program needs; Debian's own packages go without it.
    if(NOT WIN32 AND CMAKE_OBJCOPY)
      install(CODE "
        if(CMAKE_INSTALL_DO_STRIP)
          set(file \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${name}\")
          execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment \"\${file}\"
                          RESULT_VARIABLE rc)
          if(NOT rc EQUAL 0)
            message(FATAL_ERROR \"cannot remove the .comment section of \${file}\")
          endif()
        endif()
      ")
    endif()
  endif()
endforeach()

set(_tavro_pages)
foreach(page refbook/refbook.1 refbook/tavro-mkkey.1 mcvt/MCVT.1 chunker/CHUNKER.1 print/ref2pdf.1)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${page})
    list(APPEND _tavro_pages ${PROJECT_SOURCE_DIR}/${page})
  endif()
endforeach()

set(_tavro_maintainer "The TAVRO tools developers <tavro-tools@tavro-tools.invalid>")
set(_tavro_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/tavro-tools)

# The licence of the font that ref2pdf and refbook carry: its notices,
# then, after the first line that begins "Permission", the permission text.
file(READ ${PROJECT_SOURCE_DIR}/packaging/font-license.txt _tavro_font_license)
if(NOT _tavro_font_license MATCHES "\n\n(Copyright [^\n]+(\n[^\n]+)*)\n\n(Permission .*[^\n])\n*$")
  message(FATAL_ERROR "packaging/font-license.txt lacks its copyright lines or permission text")
endif()
set(_tavro_font_copyright "${CMAKE_MATCH_1}")
set(_tavro_font_permission "${CMAKE_MATCH_3}")

if(WIN32)
  install(FILES ${_tavro_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
  install(FILES packaging/font-license.txt DESTINATION . RENAME FONT-LICENSE.txt)
else()
  # Debian policy wants manual pages and the changelog compressed with
  # `gzip -9n`: the best compression, and no name or time stamp in the
  # header, so that the same sources give the same bytes.
  find_program(TAVRO_GZIP gzip REQUIRED)
  set(_tavro_gz_dir ${CMAKE_BINARY_DIR}/gz)
  set(_tavro_gz)
  foreach(source ${_tavro_pages} ${PROJECT_SOURCE_DIR}/packaging/changelog)
    get_filename_component(name ${source} NAME)
    set(gz ${_tavro_gz_dir}/${name}.gz)
    add_custom_command(OUTPUT ${gz}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_tavro_gz_dir}
      COMMAND sh -c "\"$1\" -9nc \"$2\" > \"$3\"" sh ${TAVRO_GZIP} ${source} ${gz}
      DEPENDS ${source}
      VERBATIM)
    list(APPEND _tavro_gz ${gz})
    if(source MATCHES "\\.1$")
      install(FILES ${gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    else()
      install(FILES ${gz} DESTINATION ${_tavro_docdir})
    endif()
  endforeach()
  add_custom_target(compressed_docs ALL DEPENDS ${_tavro_gz})

  # The copyright file in Debian's machine-readable format, made from
  # LICENSE so that the licence text lives in one place: its copyright line
  # and, indented as the format wants, the permission text after it.
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE _tavro_license)
  if(NOT _tavro_license MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.*[^\n])\n*$")
    message(FATAL_ERROR "LICENSE lacks its copyright line or permission text")
  endif()
  set(TAVRO_COPYRIGHT "${CMAKE_MATCH_1}")
  string(REGEX REPLACE "\n\n" "\n.\n" TAVRO_LICENSE_TEXT "${CMAKE_MATCH_2}")
  string(REPLACE "\n" "\n " TAVRO_LICENSE_TEXT " ${TAVRO_LICENSE_TEXT}")
  string(REPLACE "\n" "\n " TAVRO_FONT_COPYRIGHT "${_tavro_font_copyright}")
  string(REGEX REPLACE "\n\n" "\n.\n" TAVRO_FONT_LICENSE_TEXT "${_tavro_font_permission}")
  string(REPLACE "\n" "\n " TAVRO_FONT_LICENSE_TEXT " ${TAVRO_FONT_LICENSE_TEXT}")
  set(TAVRO_MAINTAINER "${_tavro_maintainer}")
  configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${CMAKE_BINARY_DIR}/copyright @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/copyright DESTINATION ${_tavro_docdir})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME tavro-tools)
endif()

# DOS users type MCVT and CHUNKER in any case; a case-sensitive system finds
# only the name as written, so the lower-case names are links to the real
# ones, for the programs and for `man`. The links are made when installing,
# into DESTDIR if one is set, as CPack does. A file system that ignores case
# (macOS by default) already has an entry of that name, the program itself:
# it is left alone.
if(NOT WIN32)
  set(_tavro_links)
  foreach(program MCVT CHUNKER)
    string(TOLOWER ${program} lower)
    if(TARGET ${program})
      list(APPEND _tavro_links ${CMAKE_INSTALL_BINDIR} ${program} ${lower})
    endif()
    if(EXISTS ${PROJECT_SOURCE_DIR}/${lower}/${program}.1)
      list(APPEND _tavro_links ${CMAKE_INSTALL_MANDIR}/man1 ${program}.1.gz ${lower}.1.gz)
    endif()
  endforeach()
  install(CODE "
    set(links \"${_tavro_links}\")
    while(links)
      list(POP_FRONT links dir target name)
      if(IS_ABSOLUTE \"\${dir}\")
        set(dir \"\$ENV{DESTDIR}\${dir}\")
      else()
        set(dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${dir}\")
      endif()
      if(IS_SYMLINK \"\${dir}/\${name}\" OR NOT EXISTS \"\${dir}/\${name}\")
        message(STATUS \"Installing: \${dir}/\${name} -> \${target}\")
        file(REMOVE \"\${dir}/\${name}\")
        file(CREATE_LINK \"\${target}\" \"\${dir}/\${name}\" SYMBOLIC)
        list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${dir}/\${name}\")
      endif()
    endwhile()
  ")
endif()

set(CPACK_PACKAGE_NAME tavro-tools)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "companion tools of the TAVRO editor: manual, macros, file splitter")
# Lines of at most 79 characters; those that begin with a space are shown
# as they are (the list).
set(CPACK_PACKAGE_DESCRIPTION [[
The TAVRO text editor for DOS came with three command-line companions.
These are made anew to run natively on today's systems, while reading and
writing exactly the files, and printing exactly the texts, that the
editor's users know:
 refbook  builds MANUAL.REF, the printable User Reference Manual, from the
          editor's help text ONLINE.HLP and its key bindings DEFAULT.KEY;
 MCVT     turns binary keystroke macro files (.MAC) into editable text
          (.M) and back, and writes a chart of the command names;
 CHUNKER  splits a text file too large for the editor into numbered pieces
          and merges them back.
tavro-mkkey builds a DEFAULT.KEY from a readable list of key bindings.
]])
set(CPACK_PACKAGE_CONTACT "${_tavro_maintainer}")
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-x86_64)
else()
  # lintian reports no error and no warning on the .deb (the test
  # package.lintian fails on either, and on any hardening tag). The
  # informational and pedantic tags it still gives (lintian 2.116): none
  # but the one overridden in packaging/lintian-overrides, where the reason
  # is written.
  # The Maintainer's domain, tavro-tools.invalid (.invalid is reserved for
  # names that never resolve), stands until the project has a mail address
  # of its own; lintian accepts it, as it checks a domain's form, not its
  # top level.
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  # The PDF's font is in the programs; what they link is all they need.
  find_program(TAVRO_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(TAVRO_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1, zlib1g, libfontconfig1, libpaper1")
  endif()
endif()
include(CPack)

# The Windows programs carry the protections of their build, and need no
# DLL but those of Windows.
set(_tavro_exes)
foreach(target refbook MCVT CHUNKER mkkey ref2pdf)
  if(TARGET ${target})
    list(APPEND _tavro_exes $<TARGET_FILE:${target}>)
  endif()
endforeach()
if(TAVRO_BUILD_TESTS AND WIN32 AND TAVRO_HARDENING AND CMAKE_OBJDUMP)
  add_test(NAME package.pe_hardening
           COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} "-DPROGRAMS=${_tavro_exes}"
                   -DSTACK_PROTECTOR=${TAVRO_LINKS_STACK_PROTECTOR}
                   -P ${PROJECT_SOURCE_DIR}/cmake/check_pe_hardening.cmake)
endif()
if(TAVRO_BUILD_TESTS AND WIN32 AND CMAKE_OBJDUMP)
  add_test(NAME package.pe_imports
           COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} "-DPROGRAMS=${_tavro_exes}"
                   -P ${PROJECT_SOURCE_DIR}/cmake/check_pe_imports.cmake)
endif()

# What a user who installs gets: the programs run from the installed place,
# under both names, every manual page renders without a warning and has the
# shape the others have, and the package satisfies lintian.
if(TAVRO_BUILD_TESTS AND NOT WIN32 AND NOT CMAKE_CROSSCOMPILING)
  # The lists are written out in each add_test: kept in a variable and
  # expanded there, they would fall apart into separate arguments.
  add_test(NAME install.cmake_install
           COMMAND ${CMAKE_COMMAND} -DMODE=install -DBUILD_DIR=${CMAKE_BINARY_DIR}
                   "-DPROGRAMS=${_tavro_programs}" "-DPAGES=${_tavro_pages}"
                   -P ${PROJECT_SOURCE_DIR}/cmake/check_install.cmake)
  find_program(TAVRO_DPKG_DEB dpkg-deb)
  if(TAVRO_DPKG_DEB)
    add_test(NAME install.deb
             COMMAND ${CMAKE_COMMAND} -DMODE=deb -DCPACK=${CMAKE_CPACK_COMMAND}
                     -DBUILD_DIR=${CMAKE_BINARY_DIR} "-DPROGRAMS=${_tavro_programs}"
                     "-DPAGES=${_tavro_pages}" -P ${PROJECT_SOURCE_DIR}/cmake/check_install.cmake)
    add_test(NAME package.lintian
             COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR}
                     -DCPACK=${CMAKE_CPACK_COMMAND} -DHARDENED=${TAVRO_HARDENING}
                     -P ${PROJECT_SOURCE_DIR}/cmake/check_lintian.cmake)
    set_tests_properties(package.lintian PROPERTIES SKIP_REGULAR_EXPRESSION "lintian is not installed")
    # Each CPack run first brings the build tree up to date (its preinstall
    # step); two at once in one tree could step on each other.
    set_tests_properties(install.deb package.lintian PROPERTIES RESOURCE_LOCK cpack)
    # A build without the hardening (the sanitizer builds) has nothing to
    # hold the programs to.
    if(TAVRO_HARDENING)
      add_test(NAME package.hardening
               COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DCPACK=${CMAKE_CPACK_COMMAND}
                       -DOBJDUMP=${CMAKE_OBJDUMP} -P ${PROJECT_SOURCE_DIR}/cmake/check_hardening.cmake)
      set_tests_properties(package.hardening PROPERTIES SKIP_REGULAR_EXPRESSION
                                                        "hardening-check is not installed"
                                                        RESOURCE_LOCK cpack)
    endif()
  endif()
  add_test(NAME package.changelog
           COMMAND ${CMAKE_COMMAND} -DVERSION=${PROJECT_VERSION} "-DMONTH=${TAVRO_RELEASE_MONTH}"
                   -DCHANGELOG=${PROJECT_SOURCE_DIR}/packaging/changelog
                   "-DMAINTAINER=${_tavro_maintainer}"
                   -P ${PROJECT_SOURCE_DIR}/cmake/check_changelog.cmake)
  find_program(TAVRO_GROFF groff)
  find_program(TAVRO_LEXGROG lexgrog)
  foreach(page ${_tavro_pages})
    get_filename_component(name ${page} NAME)
    add_test(NAME man.${name}
             COMMAND ${CMAKE_COMMAND} -DGROFF=${TAVRO_GROFF} -DLEXGROG=${TAVRO_LEXGROG}
                     -DPAGE=${page} "-DPAGES=${_tavro_pages}" -DVERSION=${PROJECT_VERSION}
                     "-DMONTH=${TAVRO_RELEASE_MONTH}" -P ${PROJECT_SOURCE_DIR}/cmake/check_manpage.cmake)
  endforeach()
endif()
