# The libraries the device's cryptography is held against, OpenSSL's hashes and libsodium's
# Ed25519 verification: linked by the tests, the fuzz target and the benchmarks, never by the
# device code.
function(qelm_link_crypto_references target)
  find_package(OpenSSL REQUIRED)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
  target_link_libraries(${target} PRIVATE OpenSSL::Crypto PkgConfig::SODIUM)
endfunction()
