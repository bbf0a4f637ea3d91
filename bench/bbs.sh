# The made-up BBS of the benchmarks, sourced by bench/calls.sh and bench/visit.sh: in $1,
# prog/ (empty) and node/ with a 52-line DOOR.SYS (port COM1, node 1, caller "Bench Caller",
# log directory $1/node/) and the 40 lines of ACTIVITY.001 before any mark.
make_bench_bbs() {
  local work=$1
  mkdir -p "$work/prog" "$work/node"
  {
    printf 'COM1:\r\n'; for i in 2 3; do printf 'x\r\n'; done
    printf '1\r\n'; for i in 5 6 7 8 9; do printf 'x\r\n'; done
    printf 'Bench Caller\r\n'; for i in $(seq 11 33); do printf 'x\r\n'; done
    printf '%s/node/\r\n' "$work"
    for i in $(seq 35 52); do printf 'x\r\n'; done
  } > "$work/node/DOOR.SYS"
  for i in $(seq 40); do
    printf '19:58:%02d Node 1 ready for calls, waiting a while\r\n' $((i % 60))
  done > "$work/node/ACTIVITY.001"
}
