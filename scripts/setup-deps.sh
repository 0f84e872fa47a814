#!/usr/bin/env bash
# Makes sure the Debian packages the host build needs are installed. As root it installs what is
# missing; otherwise it prints the exact command to run and fails. Further package names given as
# arguments are checked too.
#
# Build: cmake, ninja-build, g++, libtomlplusplus-dev, nlohmann-json3-dev, libcli11-dev,
# libre2-dev with pkgconf (the regular expressions of qelmtool compare --prefix), and
# libxxhash-dev (the content hash of qelmtool's sweep fingerprints and device snapshots).
# Tests: libgtest-dev, zlib1g-dev (CRC reference), libssl-dev and libsodium-dev (the references of
# the device's SHA-256, SHA-512 and Ed25519 verification, in the tests, the fuzz target and the
# benchmarks), libexpat1-dev and librsvg2-bin (the SVG map is parsed and rendered),
# python3-jsonschema (the --json results are validated against docs/schemas), chromium (the HTML
# report is loaded in a headless browser), zsh and fish (the completion is asked of each shell it
# is made for). Benchmarks, compiled with the tests so that they cannot fall behind:
# libbenchmark-dev. Version line: git. The device check (the device binary at the device
# compilers' language level, 32-bit): g++-mingw-w64-i686. The device proxies (tests labelled
# "device"): clang (the Visual C++ dialects, with the mingw-w64 compiler's C runtime headers),
# g++-arm-linux-gnueabi (ARMv4T, and the ARM build of the tests, whose C library and sysroot the
# cross compiler brings), qemu-user (which runs that build), python3 (the stack budget). Signed
# packages: libsodium-dev also signs them in qelmtool (keygen, sign-package, package --sign), and
# signify-openbsd is the real signify the tests hold the package signatures against. The checks of
# the sources' habits: clang-format-14 (their layout) and clang-tidy-14 (the device code's
# bug-prone and slow constructs).
set -euo pipefail

packages=(cmake ninja-build g++ git libtomlplusplus-dev nlohmann-json3-dev libcli11-dev
          libre2-dev pkgconf libxxhash-dev
          libgtest-dev libbenchmark-dev zlib1g-dev libssl-dev libsodium-dev libexpat1-dev
          librsvg2-bin zsh fish
          g++-mingw-w64-i686 clang g++-arm-linux-gnueabi qemu-user python3 python3-jsonschema
          chromium signify-openbsd clang-format-14 clang-tidy-14)
if [ "$#" -gt 0 ]; then packages+=("$@"); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ "${#missing[@]}" -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
else
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them with:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
