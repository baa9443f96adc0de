# Component "library": the reader for other projects, found with find_package(d88 CONFIG) or
# pkg-config (d88.pc).
include(CMakePackageConfigHelpers)

install(TARGETS d88 EXPORT d88-targets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        COMPONENT library)
install(FILES ${PROJECT_SOURCE_DIR}/src/d88/d88_file.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/d88
        COMPONENT library)
install(EXPORT d88-targets NAMESPACE d88:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/d88
        COMPONENT library)

file(WRITE ${PROJECT_BINARY_DIR}/d88-config.cmake.in [=[
@PACKAGE_INIT@
include("${CMAKE_CURRENT_LIST_DIR}/d88-targets.cmake")
check_required_components(d88)
]=])
configure_package_config_file(${PROJECT_BINARY_DIR}/d88-config.cmake.in
  ${PROJECT_BINARY_DIR}/d88-config.cmake INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/d88)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/d88-config-version.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/d88-config.cmake ${PROJECT_BINARY_DIR}/d88-config-version.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/d88 COMPONENT library)

# pkg-config: paths relative to where the file is installed, so that any prefix works.
string(REGEX REPLACE "[^/]+" ".." d88_pc_up "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
file(WRITE ${PROJECT_BINARY_DIR}/d88.pc.in [=[
prefix=${pcfiledir}/@d88_pc_up@
includedir=${prefix}/@CMAKE_INSTALL_INCLUDEDIR@
libdir=${prefix}/@CMAKE_INSTALL_LIBDIR@

Name: d88
Description: Reader for D88 floppy-disk image files
Version: @PROJECT_VERSION@
Cflags: -I${includedir}
Libs: -L${libdir} -ld88
]=])
configure_file(${PROJECT_BINARY_DIR}/d88.pc.in ${PROJECT_BINARY_DIR}/d88.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/d88.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT library)
