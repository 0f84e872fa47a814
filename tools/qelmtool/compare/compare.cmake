# The catalogue of the shell's trace formats for qelmtool compare: qelm_trace_scan reads every
# trace call's literal format (and the literal text of every direct debug-output call) from the
# device sources and writes them as a table, again whenever a source changes. The formatter
# itself, whose debug-output calls pass on the lines it made, and the platform probe with its
# entry point (no part of a boot) are left out.
add_executable(qelm_trace_scan ${CMAKE_CURRENT_LIST_DIR}/scan/trace_scan.cpp
                               ${CMAKE_CURRENT_LIST_DIR}/scan/trace_scan_main.cpp
                               ${PROJECT_SOURCE_DIR}/sim/text_convert.cpp)
target_include_directories(qelm_trace_scan PRIVATE ${PROJECT_SOURCE_DIR}/tools ${PROJECT_SOURCE_DIR})
target_link_libraries(qelm_trace_scan PRIVATE qelm_warnings)

file(GLOB_RECURSE _qelm_traced_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*.cpp
     ${PROJECT_SOURCE_DIR}/src/*.h)
list(FILTER _qelm_traced_sources EXCLUDE REGEX "/src/platform/trace\\.(h|cpp)$")
list(FILTER _qelm_traced_sources EXCLUDE REGEX "/src/probe/")
list(FILTER _qelm_traced_sources EXCLUDE REGEX "/src/programs/qelmprobe_main\\.cpp$")
list(SORT _qelm_traced_sources)
set(_qelm_catalogue ${CMAKE_CURRENT_BINARY_DIR}/generated/trace_catalogue.cpp)
add_custom_command(
  OUTPUT ${_qelm_catalogue}
  COMMAND qelm_trace_scan --out ${_qelm_catalogue} --root ${PROJECT_SOURCE_DIR} --wide Trace
          --narrow Trace8 --text outputDebugString --text8 outputDebugString8 -- ${_qelm_traced_sources}
  DEPENDS qelm_trace_scan ${_qelm_traced_sources}
  COMMENT "Scanning the shell's trace formats"
  VERBATIM)
target_sources(qelm_tool_compare PRIVATE ${_qelm_catalogue})

# probe-compare runs the platform probe itself over the simulated device.
target_link_libraries(qelm_tool_compare PRIVATE qelm_probe)

# --prefix is matched with RE2, whose time is linear in the line for every expression (a regular
# expression library that backtracks can take exponential time, or overflow its stack on a long
# line).
find_package(PkgConfig REQUIRED)
pkg_check_modules(QELM_RE2 REQUIRED IMPORTED_TARGET re2)
target_link_libraries(qelm_tool_compare PRIVATE PkgConfig::QELM_RE2)
