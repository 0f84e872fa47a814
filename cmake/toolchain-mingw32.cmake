# Cross build for 32-bit Windows with Debian's mingw-w64 compiler (package g++-mingw-w64-i686):
# the device check, 32-bit like the device. The result runs under 32-bit wine (see
# docs/device-build.md); the device itself is built with its SDK's compiler.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(_qelm_mingw_prefix i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
