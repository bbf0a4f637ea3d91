#!/usr/bin/env bash
# Builds the fuzz targets with clang in build-fuzz and runs each for a bounded time, starting
# from its seed corpus in fuzz/corpus/<target>/. Fails on any finding (a crash, a sanitizer
# report, a broken property, a timeout or running out of memory); the input that caused it is
# left in build-fuzz/findings/.
# Environment: FUZZ_SECONDS per target (default 30); FUZZ_TARGETS to run only some;
# BUILD_DIR (default build-fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-30}
build_dir=${BUILD_DIR:-build-fuzz}
targets=${FUZZ_TARGETS:-"command_line_fuzz door_sys_fuzz activity_log_fuzz template_fuzz format_check_fuzz"}
# The activity log's target built for VS386's processor level, where this one can run it.
if [ -z "${FUZZ_TARGETS:-}" ] && grep -qw avx2 /proc/cpuinfo; then targets+=" activity_log_avx2_fuzz"; fi

CXX=${CXX:-clang++} cmake -S . -B "$build_dir" -G Ninja -DVS_FUZZ=ON -DVS_TESTS=OFF \
  -DVS_WERROR="${VS_WERROR:-OFF}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" --target vs_fuzz

findings="$build_dir/findings"
mkdir -p "$findings"
failed=0
for target in $targets; do
  # New inputs go to a scratch corpus; the committed seeds are only read.
  corpus="$build_dir/corpus/$target"
  mkdir -p "$corpus"
  log="$build_dir/$target.log"
  echo "== fuzz $target (${seconds} s)"
  if "$build_dir/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$findings/$target-" \
      "$corpus" "fuzz/corpus/${target/_avx2/}" >"$log" 2>&1; then
    grep -E "^stat::number_of_executed_units|^Done" "$log" | tail -1 || true
  else
    echo "FINDING in $target (log: $log):" >&2
    grep -E "ERROR|runtime error|property failed|Test unit written" "$log" >&2 || tail -20 "$log" >&2
    failed=1
  fi
done
exit "$failed"
