#!/usr/bin/env bash
# Configures, builds and runs the whole test suite in build/.
# Environment: VS_WERROR=ON to treat warnings as errors; BUILD_DIR to build elsewhere;
# CMAKE_ARGS for more configuration (e.g. "-DVS_SANITIZE=ON").
set -euo pipefail
cd "$(dirname "$0")"

tools/ensure_packages.sh g++ g++-multilib cmake ninja-build libgtest-dev libgmock-dev faketime tmux zip unzip \
  dosbox ansilove strace

build_dir=${BUILD_DIR:-build}
# The tests are switched on here even where the build directory was configured without them
# (the README's install step uses -DVS_TESTS=OFF).
# shellcheck disable=SC2086
cmake -S . -B "$build_dir" -G Ninja -DVS_WERROR="${VS_WERROR:-OFF}" -DVS_TESTS=ON ${CMAKE_ARGS:-} \
  >/dev/null
cmake --build "$build_dir"
jobs=$(nproc 2>/dev/null || echo 2)
ctest --test-dir "$build_dir" --output-on-failure -j "$((jobs < 4 ? 4 : jobs))"
