# Run at every build (cmake -P): writes OUT, a header naming the commit the tool is built from,
# only when the text changes, so that nothing is rebuilt without need.
#   -DSOURCE_DIR=... -DOUT=... [-DCOMMIT=text that wins over git] -DVERSION=...
if(NOT COMMIT)
  set(COMMIT "unknown")
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short=12 HEAD
      WORKING_DIRECTORY ${SOURCE_DIR} OUTPUT_VARIABLE _head ERROR_QUIET
      OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _rc)
    if(_rc EQUAL 0 AND _head)
      set(COMMIT "${_head}")
      # Uncommitted changes to tracked files: the commit alone does not describe the build.
      execute_process(COMMAND ${GIT_EXECUTABLE} status --porcelain --untracked-files=no
        WORKING_DIRECTORY ${SOURCE_DIR} OUTPUT_VARIABLE _changes ERROR_QUIET)
      if(_changes)
        string(APPEND COMMIT "-modified")
      endif()
    endif()
  endif()
endif()
string(CONCAT _text
  "#pragma once\n"
  "// Written by cmake/build_info.cmake at build time.\n"
  "#define KESTRANE_BUILD_VERSION \"${VERSION}\"\n"
  "#define KESTRANE_COMMIT \"${COMMIT}\"\n")
if(EXISTS "${OUT}")
  file(READ "${OUT}" _old)
endif()
if(NOT "${_old}" STREQUAL "${_text}")
  file(WRITE "${OUT}" "${_text}")
endif()
