# CLI11 and nlohmann/json for d88tool (Debian: libcli11-dev nlohmann-json3-dev), found at the
# top level so that the tests can parse d88tool's JSON with the same library.
if(CMAKE_CROSSCOMPILING)
  # Both libraries are header-only: the host's headers serve, copied alone so that the cross
  # compiler sees no other host header.
  set(host_headers ${CMAKE_BINARY_DIR}/host-headers)
  foreach(header IN ITEMS CLI/CLI.hpp nlohmann/json.hpp)
    get_filename_component(folder ${header} DIRECTORY)
    find_path(d88tool_${folder}_root ${header} PATHS /usr/include NO_DEFAULT_PATH
              NO_CMAKE_FIND_ROOT_PATH)
    if(NOT d88tool_${folder}_root)
      message(FATAL_ERROR "d88tool needs ${header} (Debian: libcli11-dev nlohmann-json3-dev)")
    endif()
    file(COPY ${d88tool_${folder}_root}/${folder} DESTINATION ${host_headers})
  endforeach()
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  target_include_directories(CLI11::CLI11 INTERFACE ${host_headers})
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  target_include_directories(nlohmann_json::nlohmann_json INTERFACE ${host_headers})
else()
  find_package(CLI11 CONFIG REQUIRED)
  find_package(nlohmann_json 3 REQUIRED)
endif()

