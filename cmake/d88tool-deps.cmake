# CLI11 and nlohmann/json for d88tool (Debian: libcli11-dev nlohmann-json3-dev), found at the
# top level so that the tests can parse d88tool's JSON with the same library. Without them
# d88tool is left out and everything else is built; D88TOOL_DEPS_FOUND says which.
set(D88TOOL_DEPS_FOUND TRUE)
if(CMAKE_CROSSCOMPILING)
  # Both libraries are header-only: the host's headers serve, copied alone so that the cross
  # compiler sees no other host header.
  set(host_headers ${CMAKE_BINARY_DIR}/host-headers)
  foreach(header IN ITEMS CLI/CLI.hpp nlohmann/json.hpp)
    get_filename_component(folder ${header} DIRECTORY)
    find_path(d88tool_${folder}_root ${header} PATHS /usr/include NO_DEFAULT_PATH
              NO_CMAKE_FIND_ROOT_PATH)
    if(d88tool_${folder}_root)
      file(COPY ${d88tool_${folder}_root}/${folder} DESTINATION ${host_headers})
    else()
      set(D88TOOL_DEPS_FOUND FALSE)
    endif()
  endforeach()
  if(D88TOOL_DEPS_FOUND)
    add_library(CLI11::CLI11 INTERFACE IMPORTED)
    target_include_directories(CLI11::CLI11 INTERFACE ${host_headers})
    add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
    target_include_directories(nlohmann_json::nlohmann_json INTERFACE ${host_headers})
  endif()
else()
  find_package(CLI11 CONFIG QUIET)
  find_package(nlohmann_json 3 QUIET)
  if(NOT CLI11_FOUND OR NOT nlohmann_json_FOUND)
    set(D88TOOL_DEPS_FOUND FALSE)
  endif()
endif()
if(NOT D88TOOL_DEPS_FOUND)
  message(STATUS "CLI11 or nlohmann/json not found (Debian: libcli11-dev nlohmann-json3-dev): "
                 "d88tool and its tests are left out")
endif()
