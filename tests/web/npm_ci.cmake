# Installs the pinned test packages (package-lock.json) into NPM_DIR, away from the sources.
file(MAKE_DIRECTORY ${NPM_DIR})
file(COPY ${SOURCE_DIR}/package.json ${SOURCE_DIR}/package-lock.json DESTINATION ${NPM_DIR})
execute_process(COMMAND ${NPM} ci --no-audit --no-fund WORKING_DIRECTORY ${NPM_DIR}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "npm ci failed")
endif()
