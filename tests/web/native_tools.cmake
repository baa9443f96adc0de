# Builds native d88cut, d88tool and the fixture maker in NATIVE_DIR, then writes the
# fixtures into FIXTURES_DIR.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGN}\n${out}${err}")
  endif()
endfunction()
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${NATIVE_DIR} -G Ninja -DCMAKE_BUILD_TYPE=Release
    -DD88CUT_BUILD_TESTS=ON)
run(${CMAKE_COMMAND} --build ${NATIVE_DIR} --target d88cut d88tool d88cut_make_web_fixtures)
file(REMOVE_RECURSE ${FIXTURES_DIR})
file(MAKE_DIRECTORY ${FIXTURES_DIR})
run(${NATIVE_DIR}/tests/d88cut_make_web_fixtures ${FIXTURES_DIR})
