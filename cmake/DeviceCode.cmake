# The device code's targets: in the device check (QELM_DEVICE_CHECK) their sources are compiled
# as C++03, the level of the device's compilers, with nothing beyond the standard accepted, and
# without exceptions, which the device code never uses.
function(qelm_device_code target)
  if(QELM_DEVICE_CHECK)
    target_compile_options(${target} PRIVATE -std=c++03 -pedantic-errors -fno-exceptions)
  endif()
endfunction()

# A target that is no device code but is built in the device check too (the helper programs of
# the wine runs): C++20 like the rest of the host's code.
function(qelm_host_language target)
  set_target_properties(${target} PROPERTIES CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON
                                             CXX_EXTENSIONS OFF)
endfunction()
