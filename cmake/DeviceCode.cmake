# The device code's targets: in the device check (QELM_DEVICE_CHECK) their sources are compiled
# as C++03, the level of the device's compilers, with nothing beyond the standard accepted, and
# without exceptions, which the device code never uses. In every build an implicit conversion that
# can change a value (-Wconversion) is a warning there: the device is 32-bit, and a 64-bit count
# or offset cut to 32 bits without a word would be a fault on it.
function(qelm_device_code target)
  if(QELM_DEVICE_CHECK)
    target_compile_options(${target} PRIVATE -std=c++03 -pedantic-errors -fno-exceptions)
  endif()
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -Wconversion)
  endif()
  # The device's own compilers (Visual C++ 2005 and 2008) at their fourth warning level, which
  # among much else warns of conversions that can lose data (C4244, C4267), as -Wconversion does.
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4)
  endif()
endfunction()

# A target that is no device code but is built in the device check too (the helper programs of
# the wine runs): C++20 like the rest of the host's code.
function(qelm_host_language target)
  set_target_properties(${target} PROPERTIES CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON
                                             CXX_EXTENSIONS OFF)
endfunction()
