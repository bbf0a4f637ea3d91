# Cross-builds the Linux programs for 64-bit ARM (aarch64: a Raspberry Pi 3, 4 or 5 with a
# 64-bit system, an ARM server) on an x86-64 Debian, with what Debian packages for it beside
# g++-multilib: clang for the target, GNU ld of binutils-aarch64-linux-gnu, and the arm64-cross
# C and C++ libraries under /usr/aarch64-linux-gnu. The tests run under qemu-aarch64 (user
# mode); the test framework is built from Debian's googletest sources.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(VS_CROSS_ROOT /usr/aarch64-linux-gnu)

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET aarch64-linux-gnu)
set(CMAKE_CXX_COMPILER_TARGET aarch64-linux-gnu)
# GNU ld rather than lld: lld 14 keeps the glibc version of a symbol redirected with --wrap,
# which the programs' link relies on (support/posix/glibc_floor.cpp).
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT -fuse-ld=bfd)
endforeach()

set(CMAKE_FIND_ROOT_PATH ${VS_CROSS_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# CTest starts the test programs through the emulator; the programs that the end-to-end tests
# start in turn reach it through binfmt_misc, and every one finds the target's loader and
# libraries where an ARM64 system has them: tools/setup_qemu_arm64.sh arranges both.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
set(VS_GTEST_SOURCE /usr/src/googletest CACHE PATH "googletest sources, built for the target")
