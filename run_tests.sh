#!/usr/bin/env bash
# Configures, builds and runs the whole test suite in build/.
# Usage: ./run_tests.sh [quick] [-j JOBS]
#   quick    only the unit tests and the fast end-to-end cases (ctest -LE slow), about 10 s
#   -j JOBS  tests run at once (default: the processor count, at least 4)
# Environment: VS_WERROR=ON to treat warnings as errors; BUILD_DIR to build elsewhere;
# CMAKE_ARGS for more configuration (e.g. "-DVS_SANITIZE=ON").
set -euo pipefail
cd "$(dirname "$0")"

usage() {
  echo "usage: $0 [quick] [-j JOBS]" >&2
  exit 2
}
selection=()
jobs=""
while [ $# -gt 0 ]; do
  case "$1" in
    quick) selection=(-LE slow) ;;
    -j) [ $# -ge 2 ] || usage; jobs=$2; shift ;;
    -j*) jobs=${1#-j} ;;
    *) usage ;;
  esac
  shift
done
case "$jobs" in
  "") jobs=$(nproc 2>/dev/null || echo 2); jobs=$((jobs < 4 ? 4 : jobs)) ;;
  *[!0-9]* | 0) usage ;;
esac

tools/ensure_packages.sh g++ g++-multilib cmake ninja-build libgtest-dev libgmock-dev faketime tmux zip unzip \
  dosbox ansilove

build_dir=${BUILD_DIR:-build}
# The tests are switched on here even where the build directory was configured without them
# (the README's install step uses -DVS_TESTS=OFF).
# shellcheck disable=SC2086
cmake -S . -B "$build_dir" -G Ninja -DVS_WERROR="${VS_WERROR:-OFF}" -DVS_TESTS=ON ${CMAKE_ARGS:-} \
  >/dev/null
cmake --build "$build_dir"
ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" "${selection[@]}"
