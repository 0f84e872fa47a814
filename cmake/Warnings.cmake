# Every target of the project gets the same warnings through this interface library.
add_library(qelm_warnings INTERFACE)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(qelm_warnings INTERFACE -Wall -Wextra -Wshadow -Wnon-virtual-dtor
    -Wold-style-cast -Wcast-align -Woverloaded-virtual)
  if(QELM_WERROR)
    target_compile_options(qelm_warnings INTERFACE -Werror)
  endif()
endif()
