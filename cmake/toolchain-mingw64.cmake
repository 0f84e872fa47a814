# Cross build for desktop Windows (x86-64) with Debian's mingw-w64 compiler
# (package g++-mingw-w64-x86-64). The result runs under wine; it is the host's language level
# built for Windows (see docs/device-build.md).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_qelm_mingw_prefix x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
