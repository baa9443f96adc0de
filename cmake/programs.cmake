# The programs, built one way everywhere. d88cut_add_program(NAME MAIN LIBRARY DESCRIPTION)
# makes NAME from MAIN linked with LIBRARY: statically with D88CUT_STATIC, with a version
# resource on Windows, and with D88CUT_PACKAGE_DEB also a twin in deb/ for the .deb.
option(D88CUT_PACKAGE_DEB "Also build the programs as the .deb has them (C library shared)" OFF)
if(WIN32)
  enable_language(RC)
  # The application manifest, for the programs and the test programs alike: the UTF-8
  # active code page lets them open any file name.
  set(D88CUT_MANIFEST ${PROJECT_SOURCE_DIR}/cmake/windows.manifest)
  set(D88CUT_MANIFEST_RC ${PROJECT_BINARY_DIR}/windows_manifest.rc)
  file(WRITE ${D88CUT_MANIFEST_RC}
       "// CREATEPROCESS_MANIFEST_RESOURCE_ID, RT_MANIFEST\n1 24 \"${D88CUT_MANIFEST}\"\n")
endif()

function(d88cut_add_program name main library description)
  if(NOT D88CUT_BUILD_PROGRAMS AND NOT D88CUT_BUILD_TESTS AND NOT D88CUT_BUILD_BENCHMARKS)
    return()
  endif()
  set(sources ${main})
  if(WIN32)
    set(D88CUT_RC_NAME ${name})
    set(D88CUT_RC_DESCRIPTION "${description}")
    configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${name}.rc
                   @ONLY)
    list(APPEND sources ${CMAKE_CURRENT_BINARY_DIR}/${name}.rc)
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${name}.rc PROPERTIES
                                OBJECT_DEPENDS ${D88CUT_MANIFEST})
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${library})
  d88cut_set_warnings(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
  if(D88CUT_STATIC)
    target_link_options(${name} PRIVATE -static)
  endif()
  if(D88CUT_PACKAGE_DEB AND NOT WIN32)
    add_executable(${name}_deb ${main})
    target_link_libraries(${name}_deb PRIVATE ${library})
    d88cut_set_warnings(${name}_deb)
    # As Debian wants it: the C library shared, so that its security updates reach the
    # program; the C++ runtime linked in, so that the package needs nothing newer.
    target_link_options(${name}_deb PRIVATE -static-libstdc++ -static-libgcc -Wl,-z,relro,-z,now)
    set_target_properties(${name}_deb PROPERTIES OUTPUT_NAME ${name}
                          RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/deb)
  endif()
endfunction()
