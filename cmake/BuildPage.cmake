# cmake -DWEB=<web folder> -DNPM=<npm or empty> -P BuildPage.cmake
#
# Builds the page into <web>/dist, which the program embeds: installs the
# page's npm packages first when they are missing. Without npm it stops and
# says how to get the page, rather than build a program without it.
if(NOT NPM)
  message(FATAL_ERROR "omnidesk: the page (web/dist) is not built and npm is not installed. "
                      "Run scripts/setup (it installs Node.js and npm), or build the page with "
                      "`npm ci && npm run build` in web/, then build again.")
endif()
if(NOT EXISTS ${WEB}/node_modules)
  execute_process(COMMAND ${NPM} ci --no-audit --no-fund --loglevel=error WORKING_DIRECTORY ${WEB}
                  RESULT_VARIABLE status)
  if(status)
    message(FATAL_ERROR "omnidesk: `npm ci` in web/ failed (${status})")
  endif()
endif()
execute_process(COMMAND ${NPM} run build --silent WORKING_DIRECTORY ${WEB} RESULT_VARIABLE status)
if(status OR NOT EXISTS ${WEB}/dist/index.html)
  message(FATAL_ERROR "omnidesk: building the page in web/ failed (${status})")
endif()
