# What users get, packed by CPack.
#   component "tool": the programs, manual pages, README and licence: the portable Linux
#     archive (.tar.gz, static programs) and, on Windows, the zip (with README.txt for users)
#   component "deb": the programs as Debian links them, manual pages, copyright, changelog
# Release packages are stripped.
if(NOT TARGET d88cut)
  return()
endif()
set(d88cut_programs d88cut)
if(TARGET d88tool)
  list(APPEND d88cut_programs d88tool)
endif()

if(WIN32)
  # Side by side, as a user unpacks them.
  install(TARGETS ${d88cut_programs} RUNTIME DESTINATION . COMPONENT tool)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/README.txt ${PROJECT_BINARY_DIR}/README.txt
                 NEWLINE_STYLE CRLF)
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_BINARY_DIR}/LICENSE.txt NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_BINARY_DIR}/LICENSE.txt DESTINATION .
          COMPONENT tool)
else()
  install(TARGETS ${d88cut_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
  install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT tool)

  # Manual pages, with the version filled in and compressed as Debian wants them.
  find_program(D88CUT_GZIP gzip)
  set(manual_pages)
  foreach(program IN LISTS d88cut_programs)
    set(VERSION ${PROJECT_VERSION})
    configure_file(${PROJECT_SOURCE_DIR}/docs/man/${program}.1 ${PROJECT_BINARY_DIR}/man/${program}.1
                   @ONLY)
    if(D88CUT_GZIP)
      add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/man/${program}.1.gz
        COMMAND ${D88CUT_GZIP} -9nkf ${PROJECT_BINARY_DIR}/man/${program}.1
        DEPENDS ${PROJECT_BINARY_DIR}/man/${program}.1)
      list(APPEND manual_pages ${PROJECT_BINARY_DIR}/man/${program}.1.gz)
    else()
      list(APPEND manual_pages ${PROJECT_BINARY_DIR}/man/${program}.1)
    endif()
  endforeach()
  add_custom_target(manual_pages ALL DEPENDS ${manual_pages})
  install(FILES ${manual_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)

  if(D88CUT_PACKAGE_DEB)
    foreach(program IN LISTS d88cut_programs)
      install(TARGETS ${program}_deb RUNTIME DESTINATION bin COMPONENT deb)
    endforeach()
    install(FILES ${manual_pages} DESTINATION share/man/man1 COMPONENT deb)
    install(FILES packaging/copyright DESTINATION share/doc/d88cut COMPONENT deb)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
      COMMAND ${D88CUT_GZIP} -9nc ${PROJECT_SOURCE_DIR}/packaging/changelog >
              ${PROJECT_BINARY_DIR}/changelog.gz
      DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog)
    add_custom_target(deb_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz)
    install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION share/doc/d88cut COMPONENT deb)
  endif()
endif()

set(CPACK_PACKAGE_NAME d88cut)
set(CPACK_PACKAGE_VENDOR "The d88cut developers")
set(CPACK_PACKAGE_CONTACT "The d88cut developers <d88cut@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "cut MUSIC and DRIVER out of D88 disk images")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
if(WIN32)
  set(CPACK_SYSTEM_NAME windows-x64)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_SYSTEM_NAME linux-${CMAKE_SYSTEM_PROCESSOR})
  set(CPACK_GENERATOR TGZ)
  if(D88CUT_PACKAGE_DEB)
    list(APPEND CPACK_GENERATOR DEB)
  endif()
endif()
# Each generator packs its own component (see cpack-options.cmake).
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};tool;/")
set(D88CUT_BINARY_DIR ${PROJECT_BINARY_DIR})
configure_file(${PROJECT_SOURCE_DIR}/cmake/cpack-options.cmake.in
               ${PROJECT_BINARY_DIR}/cpack-options.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/cpack-options.cmake)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# CPack puts the summary above it as the synopsis line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "d88cut recognises Disk A and Disk B of one two-disk set in a D88 floppy-disk
image file by the sum of an identification sector and cuts their fixed sector
runs into the raw files MUSIC and DRIVER. d88tool shows what a D88 file holds,
why a disk is or is not recognised, checks the file's structure, and reads any
sector run or whole disk into a raw file.")
include(CPack)
