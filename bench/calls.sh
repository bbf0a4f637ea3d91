#!/usr/bin/env bash
# The fixed cost of a visit in system calls: each run kind (/MARK, a normal run with and without
# /S, /RESET, VSCHECK on a sound installation) on a made-up BBS of one node, counted by
# `strace -c -f` and printed as one table of the calls of each kind. The node's DOOR.SYS has 52
# lines, its activity log a 2 KiB tail after the mark, the display format is the sample
# VSFORMAT.002. Counts are of the program's own calls, from its first file call on: the loader's
# and the C library's start-up (everything before the program reads its own path) are left out.
#
#   bench/calls.sh [BUILD_DIR]      (default: build-bench, built Release here when missing)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
if [ $# -eq 0 ]; then
  tools/ensure_packages.sh g++ cmake ninja-build strace
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVS_TESTS=OFF >/dev/null
  cmake --build "$build" --target VS88 VSCHECK >/dev/null
fi

work=$(mktemp -d /tmp/vscalls.XXXXXX)
trap 'rm -rf "$work"' EXIT
source bench/bbs.sh
make_bench_bbs "$work"
cp "$build/VS88" "$build/VSCHECK" examples/VSFORMAT.* "$work/prog/"
log=$work/node/ACTIVITY.001
tail_lines() {
  for i in $(seq 8); do
    printf '20:01:%02d Vardel mail packet download successful\r\n' "$i"
    printf '20:02:%02d  12 messages in MAIN BOARD\r\n' "$i"
    printf '20:03:%02d Caller looked at the bulletins for a while\r\n' "$i"
    printf '20:04:%02d  6 line message left in GENERAL\r\n' "$i"
    printf '20:05:%02d Vardel offline mail door ended, back to the board\r\n' "$i"
  done
}
# The display file by its name in the node directory; a full DOS-style path is upper-cased with
# the command line, and where the host's directories are in lower case each of them is
# matched without case once per run (one listing each), which the last row shows.
out_arg="/OOUT.BBS"
full_out_arg="/OC:${work//\//\\}\\node\\OUT.BBS"

# Counts the calls of one run, everything after the program's readlink of its own path, as a
# row of the table: the total, then the calls of each kind.
kinds="openat close read write lseek fstat stat lstat newfstatat getdents64 fcntl mkdir rmdir"
kinds+=" unlink"
echo "| run | total | $(sed 's/ / | /g' <<< "$kinds") | other |"
echo "|---|---|$(for _ in $kinds; do printf -- '---|'; done)---|"
count() {  # label, command...
  local label=$1; shift
  (cd "$work/node" && strace -f -qq -o "$work/trace" "$@" > /dev/null 2>&1) || true
  [ -n "${KEEP_TRACES:-}" ] && cp "$work/trace" "$KEEP_TRACES.${label//[^A-Za-z]/_}"
  awk -v label="$label" -v kinds="$kinds" '
    !started && /readlink\("\/proc\/self\/exe"/ { started = 1 }
    started && match($0, /^[0-9]+ +[a-z_0-9]+\(/) {
      call = substr($0, RSTART, RLENGTH - 1); sub(/^[0-9]+ +/, "", call); n[call]++; total++
    }
    END {
      k = split(kinds, kind, " "); other = total
      printf "| %s | %d |", label, total
      for (i = 1; i <= k; i++) { printf " %d |", n[kind[i]]; other -= n[kind[i]] }
      printf " %d |\n", other
    }' "$work/trace"
}

visit() {  # label, arguments of the normal run...
  local label=$1; shift
  (cd "$work/node" && "$work/prog/VS88" /MARK > /dev/null); tail_lines >> "$log"
  count "$label" "$work/prog/VS88" "$@"
}

"$work/prog/VS88" /RESET > /dev/null
count "/MARK" "$work/prog/VS88" /MARK
tail_lines >> "$log"
count "normal, first visit (display file created)" "$work/prog/VS88" "$out_arg"
visit "normal" "$out_arg"
visit "normal /S" "$out_arg" /S
visit "normal, /O full path" "$full_out_arg"
count "/RESET" "$work/prog/VS88" /RESET
count "VSCHECK" "$work/prog/VSCHECK"
