# The ARM build of the tests (QELM_ARM_TESTS): the device code, the simulator and their tests on
# 32-bit ARM Linux. The libraries the simulator and the tests use are header-only, so the host's
# headers serve (toml++ in its header-only form, nlohmann-json); GoogleTest is built from the
# source Debian ships with libgtest-dev (tests/CMakeLists.txt).
set(_host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${_host_headers})
foreach(_dir toml++ nlohmann)
  if(NOT EXISTS /usr/include/${_dir})
    message(FATAL_ERROR "/usr/include/${_dir} is missing (scripts/setup-deps.sh installs it)")
  endif()
  file(CREATE_LINK /usr/include/${_dir} ${_host_headers}/${_dir} SYMBOLIC)
endforeach()

add_library(tomlplusplus::tomlplusplus INTERFACE IMPORTED)
target_include_directories(tomlplusplus::tomlplusplus SYSTEM INTERFACE ${_host_headers})
target_compile_definitions(tomlplusplus::tomlplusplus INTERFACE TOML_HEADER_ONLY=1)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${_host_headers})
# find_package() of both is answered by the targets above.
set(tomlplusplus_FOUND TRUE)
set(nlohmann_json_FOUND TRUE)
foreach(_pkg tomlplusplus nlohmann_json)
  file(WRITE ${CMAKE_BINARY_DIR}/host-packages/${_pkg}-config.cmake "")
  file(WRITE ${CMAKE_BINARY_DIR}/host-packages/${_pkg}-config-version.cmake
       "set(PACKAGE_VERSION 3.11)\nset(PACKAGE_VERSION_COMPATIBLE TRUE)\n")
  set(${_pkg}_DIR ${CMAKE_BINARY_DIR}/host-packages CACHE PATH "" FORCE)
endforeach()

# GCC notes on ARM that the passing of some arguments changed in GCC 7.1; nothing here mixes code
# of compilers that old.
add_compile_options(-Wno-psabi)

set(QELM_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's source, built with the tests")
