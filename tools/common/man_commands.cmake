# Writes the COMMANDS section of qelmtool's manual page for help2man: the help of every command
# as `qelmtool help COMMAND` prints it, the commands taken from `qelmtool --help`.
#
#   cmake -DTOOL=path/to/qelmtool -DOUTPUT=qelmtool.commands -P man_commands.cmake
execute_process(COMMAND "${TOOL}" --help OUTPUT_VARIABLE _help RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "${TOOL} --help failed")
endif()
string(REGEX REPLACE ".*\nCommands:\n" "" _list "${_help}")
string(REPLACE "\n" ";" _lines "${_list}")
set(_text "[COMMANDS]\n")
foreach(_line IN LISTS _lines)
  if(NOT _line MATCHES "^  ([a-z-]+) ")
    continue()
  endif()
  set(_command "${CMAKE_MATCH_1}")
  if(_command STREQUAL "help")
    continue()
  endif()
  execute_process(COMMAND "${TOOL}" help ${_command} OUTPUT_VARIABLE _page RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "${TOOL} help ${_command} failed")
  endif()
  # roff: a backslash is written \e, a line may not start with a control character.
  string(REPLACE "\\" "\\e" _page "${_page}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" _page "${_page}")
  string(APPEND _text ".SS \"qelmtool ${_command}\"\n.nf\n${_page}.fi\n")
endforeach()
file(WRITE "${OUTPUT}" "${_text}")
