# The compile-time check of the trace calls, held against calls.cpp: case 0 must compile, and each
# other case must fail with the message that says what is wrong with it.
#
#   cmake -DCXX=COMPILER -DSOURCE_DIR=REPOSITORY -DGENERATED=BUILD/generated -P compile_fail.cmake
foreach(_var CXX SOURCE_DIR GENERATED)
  if(NOT DEFINED ${_var})
    message(FATAL_ERROR "compile_fail.cmake needs -D${_var}=...")
  endif()
endforeach()

# case|what the compiler's message must say
set(_cases
    "1|trace argument does not match its conversion"
    "2|trace argument does not match its conversion"
    "3|trace format has more conversions than arguments"
    "4|trace format has fewer conversions than arguments"
    "5|unknown conversion in trace format"
    "6|trace argument does not match its conversion"
    "7|trace arguments are at most 32 bits wide: this one is 64 bits"
    "8|trace arguments are at most 32 bits wide: this one is 64 bits"
    "9|this type cannot be traced")

set(_source ${CMAKE_CURRENT_LIST_DIR}/calls.cpp)
function(compile case result output)
  execute_process(
    COMMAND ${CXX} -std=c++20 -fsyntax-only -DQELM_CASE=${case} -I${SOURCE_DIR}/src
            -I${GENERATED} ${_source}
    RESULT_VARIABLE _result OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
  set(${result} ${_result} PARENT_SCOPE)
  set(${output} "${_out}${_err}" PARENT_SCOPE)
endfunction()

compile(0 _result _output)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "the calls that must compile do not:\n${_output}")
endif()

set(_failures 0)
foreach(_case IN LISTS _cases)
  string(FIND "${_case}" "|" _bar)
  string(SUBSTRING "${_case}" 0 ${_bar} _number)
  math(EXPR _from "${_bar} + 1")
  string(SUBSTRING "${_case}" ${_from} -1 _want)
  compile(${_number} _result _output)
  if(_result EQUAL 0)
    message(SEND_ERROR "case ${_number} compiled; it must fail with: ${_want}")
    math(EXPR _failures "${_failures} + 1")
  else()
    string(FIND "${_output}" "${_want}" _at)
    if(_at EQUAL -1)
      message(SEND_ERROR "case ${_number} failed without saying: ${_want}\n${_output}")
      math(EXPR _failures "${_failures} + 1")
    endif()
  endif()
endforeach()
if(_failures GREATER 0)
  message(FATAL_ERROR "${_failures} case(s) of the trace check did not fail as they must")
endif()
