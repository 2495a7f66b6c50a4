# Installation and packages: the three programs, each with its manual page;
# `cpack` makes a .deb on Linux and a .zip on Windows. Programs and pages
# that are not (yet) in the tree are left out.
include(GNUInstallDirs)

set(_tavro_programs)
foreach(program refbook MCVT CHUNKER ref2pdf)
  if(TARGET ${program})
    list(APPEND _tavro_programs ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

set(_tavro_pages)
foreach(page refbook/refbook.1 mcvt/MCVT.1 chunker/CHUNKER.1 print/ref2pdf.1)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${page})
    list(APPEND _tavro_pages ${PROJECT_SOURCE_DIR}/${page})
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()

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
      list(APPEND _tavro_links ${CMAKE_INSTALL_MANDIR}/man1 ${program}.1 ${lower}.1)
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
    "Companion tools of the TAVRO editor: reference manual, macro converter, file splitter")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "refbook builds the printable reference manual from the editor's help text, MCVT converts "
    "keystroke macro files to text and back, and CHUNKER splits a text file too large for the "
    "editor into numbered pieces and merges them back.")
set(CPACK_PACKAGE_CONTACT "tavro-tools maintainers")
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-x86_64)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  # The PDF's font is found at run time, by name: no library links to it.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
  find_program(TAVRO_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(TAVRO_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libc6, libstdc++6, libgcc-s1, libcairo2, libpaper1")
  endif()
endif()
include(CPack)

# What a user who installs gets: the programs run from the installed place,
# under both names, and every manual page renders without a warning.
if(TAVRO_BUILD_TESTS AND NOT WIN32 AND NOT CMAKE_CROSSCOMPILING)
  set(_tavro_check -DBUILD_DIR=${CMAKE_BINARY_DIR} "-DPROGRAMS=${_tavro_programs}"
                   "-DPAGES=${_tavro_pages}" -P ${PROJECT_SOURCE_DIR}/cmake/check_install.cmake)
  add_test(NAME install.cmake_install COMMAND ${CMAKE_COMMAND} -DMODE=install ${_tavro_check})
  find_program(TAVRO_DPKG_DEB dpkg-deb)
  if(TAVRO_DPKG_DEB)
    add_test(NAME install.deb COMMAND ${CMAKE_COMMAND} -DMODE=deb -DCPACK=${CMAKE_CPACK_COMMAND}
                                      ${_tavro_check})
  endif()
  find_program(TAVRO_GROFF groff)
  foreach(page ${_tavro_pages})
    get_filename_component(name ${page} NAME)
    add_test(NAME man.${name} COMMAND ${CMAKE_COMMAND} -DGROFF=${TAVRO_GROFF} -DPAGE=${page} -P
                                      ${PROJECT_SOURCE_DIR}/cmake/check_manpage.cmake)
  endforeach()
endif()
