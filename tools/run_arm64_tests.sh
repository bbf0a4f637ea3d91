#!/usr/bin/env bash
# Cross-builds the programs and their tests for ARM64 (cmake --preset linux-arm64, in
# build-arm64/ or BUILD_DIR) and runs the whole suite under qemu-aarch64: the unit tests, the
# end-to-end tests of the real programs (the concurrent nodes with /S too: qemu passes the
# locks to this kernel), the fault injection, the host wrappers, the fuzz corpora, the release
# layout and ELF check. What needs an x86-64 machine (DOSBox, the x86-64 faked clock) is left
# out or skipped. Environment: VS_WERROR=ON for warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/ensure_packages.sh clang cmake ninja-build googletest qemu-user-static \
  libc6-dev-arm64-cross libstdc++-12-dev-arm64-cross libgcc-12-dev-arm64-cross \
  binutils-aarch64-linux-gnu faketime tmux zip unzip
tools/setup_qemu_arm64.sh

build_dir=${BUILD_DIR:-build-arm64}
cmake --preset linux-arm64 -B "$build_dir" -DVS_WERROR="${VS_WERROR:-OFF}" >/dev/null
cmake --build "$build_dir"
jobs=$(nproc 2>/dev/null || echo 2)
# The emulator takes several times as long per test: a bound on each run of the suite.
jobs=$((jobs < 4 ? 4 : jobs))
if timeout 1200 ctest --test-dir "$build_dir" --output-on-failure -j "$jobs"; then
  exit 0
fi
# qemu-user 7.2 now and then leaves a child, forked while other threads of the test run, stuck
# in the emulator before its exec (the many-nodes tests start the programs from threads). A
# failed test is run once more, alone; its first failure stays in the log above.
echo "== ARM64 suite: running the failed tests once more, one at a time" >&2
timeout 1200 ctest --test-dir "$build_dir" --output-on-failure --rerun-failed
