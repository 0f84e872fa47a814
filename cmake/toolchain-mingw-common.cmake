# The part of the mingw-w64 cross toolchains that does not depend on the processor; the
# including file sets _qelm_mingw_prefix and CMAKE_SYSTEM_PROCESSOR first.
set(CMAKE_SYSTEM_NAME Windows)

# The shell uses no threads, so the default (win32 thread model) compiler does; QELM_MINGW_SUFFIX
# selects another variant such as "-posix".
set(QELM_MINGW_SUFFIX "" CACHE STRING "Suffix of the mingw-w64 compiler variant (\"\" or \"-posix\")")
set(CMAKE_C_COMPILER ${_qelm_mingw_prefix}-gcc${QELM_MINGW_SUFFIX})
set(CMAKE_CXX_COMPILER ${_qelm_mingw_prefix}-g++${QELM_MINGW_SUFFIX})
set(CMAKE_RC_COMPILER ${_qelm_mingw_prefix}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${_qelm_mingw_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything static, so that the programs run under wine without hunting for the compiler's DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
