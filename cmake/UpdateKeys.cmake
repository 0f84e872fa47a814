# The update keys of the device build: the signify public key files (.pub) that QELM_UPDATE_KEYS
# names become the table of src/platform/win32/update_key_table.h. Each file must be exactly
# what "signify -G" and "qelmtool keygen" write: an "untrusted comment: " line, then the base64
# of "Ed", the 8-byte key number and the 32-byte Ed25519 key. A file that is not is a
# configuration error naming it, so that a device build never goes out with a key it cannot use.
#
# Included by the build (qelm_write_update_key_table), or run as a script for a table made at
# build time:
#   cmake -DOUTPUT=table.cpp -DKEYS="a.pub;b.pub" -P cmake/UpdateKeys.cmake

set(_qelm_base64_alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")

# The bytes of a base64 text without padding whose length is a multiple of 4, as a list of
# "0xNN" words.
function(qelm_decode_base64 text out)
  string(LENGTH "${text}" length)
  set(bytes "")
  set(i 0)
  while(i LESS length)
    set(group 0)
    foreach(k RANGE 3)
      math(EXPR at "${i} + ${k}")
      string(SUBSTRING "${text}" ${at} 1 c)
      string(FIND "${_qelm_base64_alphabet}" "${c}" v)
      math(EXPR group "(${group} << 6) | ${v}")
    endforeach()
    foreach(shift 16 8 0)
      math(EXPR b "(${group} >> ${shift}) & 255" OUTPUT_FORMAT HEXADECIMAL)
      list(APPEND bytes "${b}")
    endforeach()
    math(EXPR i "${i} + 4")
  endwhile()
  set(${out} "${bytes}" PARENT_SCOPE)
endfunction()

# The initialiser of one UpdateKey from a .pub file.
function(qelm_read_update_key file out)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "QELM_UPDATE_KEYS: ${file} does not exist")
  endif()
  file(READ "${file}" text)
  # 42 bytes are 56 base64 characters, without padding.
  if(NOT text MATCHES "^untrusted comment: [^\n]*\n([A-Za-z0-9+/][A-Za-z0-9+/][A-Za-z0-9+/]*)\n$")
    message(FATAL_ERROR "QELM_UPDATE_KEYS: ${file} is not a signify public key file (a comment "
                        "line, then one line of base64)")
  endif()
  set(line "${CMAKE_MATCH_1}")
  string(LENGTH "${line}" length)
  if(NOT length EQUAL 56)
    message(FATAL_ERROR "QELM_UPDATE_KEYS: the key line of ${file} is ${length} characters long, "
                        "not the 56 of an Ed25519 key")
  endif()
  qelm_decode_base64("${line}" bytes)
  list(GET bytes 0 a)
  list(GET bytes 1 b)
  if(NOT a STREQUAL "0x45" OR NOT b STREQUAL "0x64")
    message(FATAL_ERROR "QELM_UPDATE_KEYS: ${file} holds no Ed25519 key (it does not start with "
                        "\"Ed\")")
  endif()
  list(SUBLIST bytes 2 8 number)
  list(SUBLIST bytes 10 32 key)
  string(REPLACE ";" ", " number "${number}")
  string(REPLACE ";" ", " key "${key}")
  set(${out} "    {{${number}},\n     {${key}}}" PARENT_SCOPE)
endfunction()

# Writes the definition of the table into output (only when its text changes, so that an
# unchanged table rebuilds nothing). keys: a list of .pub files; relative ones are taken from
# the source folder.
function(qelm_write_update_key_table output keys)
  set(entries "")
  set(count 0)
  set(names "")
  foreach(key IN LISTS keys)
    if(NOT IS_ABSOLUTE "${key}")
      get_filename_component(key "${key}" ABSOLUTE BASE_DIR "${CMAKE_SOURCE_DIR}")
    endif()
    qelm_read_update_key("${key}" entry)
    string(APPEND entries "    // ${key}\n${entry},\n")
    math(EXPR count "${count} + 1")
  endforeach()
  if(count EQUAL 0)
    # C++03 has no empty arrays: one placeholder, which the count leaves unused.
    set(entries "    {{0}, {0}},\n")
  endif()
  set(text "// Made by cmake/UpdateKeys.cmake from QELM_UPDATE_KEYS; do not edit.
#include \"platform/win32/update_key_table.h\"

namespace qelm {
namespace win32 {

const UpdateKey kUpdateKeyTable[] = {
${entries}};
const uint32_t kUpdateKeyCount = ${count};

}  // namespace win32
}  // namespace qelm
")
  set(old "")
  if(EXISTS "${output}")
    file(READ "${output}" old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE "${output}" "${text}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  qelm_write_update_key_table("${OUTPUT}" "${KEYS}")
endif()
