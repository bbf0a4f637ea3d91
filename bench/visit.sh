#!/usr/bin/env bash
# The time a caller waits for a visit's runs, against the cost of starting any program at all:
# a normal run (its marker written afresh before each, as a /MARK leaves it) and a /MARK, each
# timed by hyperfine pair by pair with `sh -c 'cat tiny'` (a shell starting cat on a one-line
# file), on the made-up BBS of bench/calls.sh: a 52-line DOOR.SYS, a 2 KiB tail, the sample
# VSFORMAT.002, the display file in the node directory. What is compared is the whole process,
# start-up included, so a static build (no dynamic loader at work) is the one to measure.
#
#   bench/visit.sh [BUILD_DIR] [RUNS]   (default: build-static, configured here with -static)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-static}
runs=${2:-300}
if [ $# -eq 0 ]; then
  tools/ensure_packages.sh g++ cmake ninja-build hyperfine
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVS_TESTS=OFF \
    -DCMAKE_EXE_LINKER_FLAGS=-static >/dev/null
  cmake --build "$build" --target VS88 >/dev/null
fi

work=$(mktemp -d /tmp/vsvisit.XXXXXX)
trap 'rm -rf "$work"' EXIT
source bench/bbs.sh
make_bench_bbs "$work"
cp "$build/VS88" examples/VSFORMAT.002 "$work/prog/"
for i in $(seq 48); do printf '20:01:%02d Vardel mail packet download successful\r\n' $((i % 60)); done >> "$work/node/ACTIVITY.001"
echo tiny > "$work/tiny"
cd "$work/node"
../prog/VS88 /RESET > /dev/null
../prog/VS88 /F002 /MARK > /dev/null
cp ../prog/VSMARKER.001 ../marker
../prog/VS88 /OOUT.BBS /F002 > /dev/null  # the display file exists from here on, as at every later visit

# hyperfine runs each command without a shell (-N); the marker is put back before each run.
hyperfine -N --warmup 30 --runs "$runs" --export-json "$work/times.json" \
  --prepare "cp $work/marker $work/prog/VSMARKER.001" \
  "$work/prog/VS88 /OOUT.BBS /F002" "sh -c 'cat $work/tiny'" "$work/prog/VS88 /MARK" > "$work/hyperfine.out" 2>&1
python3 - "$work/times.json" <<'PY'
import json, statistics, sys
results = json.load(open(sys.argv[1]))["results"]
normal, cat, mark = (r["times"] for r in results)
ms = lambda t: statistics.median(t) * 1000
print(f"normal run: median {ms(normal):.3f} ms; /MARK: median {ms(mark):.3f} ms; "
      f"sh -c 'cat tiny': median {ms(cat):.3f} ms")
print(f"normal run / sh -c 'cat tiny': {ms(normal) / ms(cat):.2f}x; "
      f"/MARK / sh -c 'cat tiny': {ms(mark) / ms(cat):.2f}x")
PY
