# Writes the version header of the host programs at every build: the project's version and the
# commit of the checkout (empty outside one). The file is rewritten only when its text changes, so
# that a build without a new commit compiles nothing again.
#
#   cmake -DSOURCE_DIR=... -DOUTPUT=... -DVERSION=... -P version_info.cmake
set(_commit "")
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS "${SOURCE_DIR}/.git")
  execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --short=12 HEAD
                  WORKING_DIRECTORY "${SOURCE_DIR}" OUTPUT_VARIABLE _commit
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    set(_commit "")
  else()
    execute_process(COMMAND "${GIT_EXECUTABLE}" status --porcelain --untracked-files=no
                    WORKING_DIRECTORY "${SOURCE_DIR}" OUTPUT_VARIABLE _changes ERROR_QUIET)
    if(NOT _changes STREQUAL "")
      string(APPEND _commit "-modified")
    endif()
  endif()
endif()
set(_text "// Generated at build time by tools/common/version_info.cmake; do not edit.
#pragma once

namespace qelm::version {
inline constexpr char kProject[] = \"${VERSION}\";
inline constexpr char kCommit[] = \"${_commit}\";
}  // namespace qelm::version
")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" _old)
else()
  set(_old "")
endif()
if(NOT _old STREQUAL _text)
  file(WRITE "${OUTPUT}" "${_text}")
endif()
