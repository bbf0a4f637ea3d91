#!/usr/bin/env bash
# Benchmark of the activity-log scan. For each mix of lines (the share of door lines, 0, 15, 50
# or 100%, among host lines that are short, 20 to 60 characters, or long, 100 to 250), a whole
# normal run whose marked tail is a 256 MiB log of that mix is timed pair by pair against
# `cat FILE > /dev/null` on the same file from the page cache, for each of VS386 (when the
# processor has x86-64-v3), VS286 and VS88; the table gives the median of the pairs' ratios
# per mix and executable, with the program's own cost (its time less cat's, in ms per GiB of
# log, which stays put where the ratio moves with how the log's pages lie in the cache), and
# the largest peak RSS. Then, on the log of one door line in
# seven, the first executable against `grep -c -i -F` with the door's seven phrases, and a
# normal run over a 1 GiB log with a 10 KiB tail against one over a 10 KiB log.
#
#   bench/run.sh [ROUNDS] [EXECUTABLE...]     (defaults: 7 rounds, VS386 VS286 VS88)
#   MIXES="door15-short door100" bench/run.sh  measures only those mixes
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-7}

tools/ensure_packages.sh g++ cmake ninja-build time python3
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVS_TESTS=OFF >/dev/null
cmake --build build-bench >/dev/null

shift $(($# > 0 ? 1 : 0))
exes=()
for exe in "${@:-VS386 VS286 VS88}"; do
  for e in $exe; do
    if [ "$e" = VS386 ] && ! grep -qw avx2 /proc/cpuinfo; then echo "skipping VS386: no x86-64-v3"; continue; fi
    exes+=("$e")
  done
done

# name, door-line share in percent, host lines
all_mixes="door0-short:0:short door0-long:0:long door15-short:15:short door15-long:15:long
door50-short:50:short door50-long:50:long door100:100:short"
mixes=${MIXES:-door0-short door0-long door15-short door15-long door50-short door50-long door100}

work=$(mktemp -d /tmp/vsbench.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/prog" "$work/node"
cp build-bench/VS88 build-bench/VS286 build-bench/VS386 "$work/prog/"
printf 'Downloads @VSPCDN@ uploads @VSPCUP@ messages @VSMGDN@\r\n' > "$work/prog/VSFORMAT.001"
{
  printf 'COM1:\r\n'; for i in 2 3; do printf 'x\r\n'; done
  printf '1\r\n'; for i in 5 6 7 8 9; do printf 'x\r\n'; done
  printf 'Bench Caller\r\n'; for i in $(seq 11 33); do printf 'x\r\n'; done
  printf '%s/node/\r\n' "$work"
} > "$work/node/DOOR.SYS"

log=$work/node/ACTIVITY.001
phrases=(-e "Vardel mail packet download successful" -e "Local Vardel mail packet created"
         -e "Vardel mail packet upload successful" -e "Local Vardel packet uploaded"
         -e "personal messages" -e "messages in" -e "line message left in")

# A log just written is cached as its writes left it, and how its pages lie in memory moves the
# time of a read of it (cat's above all) by 2 to 3 times from one generated log to the next.
# So each log, once written, is put to disk, dropped from the cache and read back in one pass:
# every round then reads it from pages laid out alike.
settle() {
  python3 - "$1" <<'PY'
import os, sys
fd = os.open(sys.argv[1], os.O_RDONLY)
os.fsync(fd)
os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
os.close(fd)
PY
  cat "$1" > /dev/null
}

# The marker of a mark taken at a given log size, written directly so every round starts alike.
mark_at() {
  printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $((($1 >> 8) & 255)) \
    $((($1 >> 16) & 255)) $((($1 >> 24) & 255)))\\x00\\x00\\x00\\x00" > "$work/prog/VSMARKER.001"
}
now_ns() { date +%s%N; }
# "/" splits the command line, so the display file is named the DOS way.
out_arg="/OC:${work//\//\\}\\node\\OUT.BBS"
normal_run() { (cd "$work/node" && "$work/prog/$1" "$out_arg"); }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
ms() { awk '{printf "%.1f ms", $1 / 1e6}'; }

echo "$rounds rounds; load average $(cut -d' ' -f1-3 /proc/loadavg)"
table="| mix | lines | $(printf '%s | ' "${exes[@]}")"
table+=$'\n'"|---|---|$(printf -- '---|%.0s' "${exes[@]}")"
peak_rss=0
for mix in $mixes; do
  mixLine=$(tr ' ' '\n' <<< "$all_mixes" | grep "^$mix:") || { echo "unknown mix $mix"; exit 2; }
  IFS=: read -r _ share host <<< "$mixLine"
  build-bench/vs_generate_log "$log" $((256 * 1024 * 1024)) 1992 "$share" "$host"
  settle "$log"
  size=$(stat -c %s "$log")
  row="| $mix | $(wc -l < "$log") |"
  for exe in "${exes[@]}"; do
    : > "$work/ratio.t"; : > "$work/own.t"
    for _ in $(seq "$rounds"); do
      t0=$(now_ns); cat "$log" > /dev/null; t1=$(now_ns)
      mark_at 0
      t2=$(now_ns); normal_run "$exe"; t3=$(now_ns)
      awk -v a=$((t3 - t2)) -v b=$((t1 - t0)) 'BEGIN {printf "%.2f\n", a / b}' >> "$work/ratio.t"
      # The program's own cost: its time less cat's on the same log, per GiB of log.
      awk -v a=$((t3 - t2)) -v b=$((t1 - t0)) -v n="$size" \
        'BEGIN {printf "%.0f\n", (a - b) / 1e6 * 1073741824 / n}' >> "$work/own.t"
    done
    mark_at 0
    rss=$( (cd "$work/node" && /usr/bin/time -f %M "$work/prog/$exe" "$out_arg") 2>&1 | tail -1)
    peak_rss=$((rss > peak_rss ? rss : peak_rss))
    ratio=$(median < "$work/ratio.t")
    own=$(median < "$work/own.t")
    echo "$mix $exe: run / cat pair by pair: median ${ratio}x (all: $(tr '\n' ' ' < "$work/ratio.t"));" \
      "run - cat: median ${own} ms per GiB (all: $(tr '\n' ' ' < "$work/own.t"))"
    row+=" ${ratio}x, ${own} ms/GiB |"
  done
  table+=$'\n'"$row"
done
echo
echo "$table"
echo "peak RSS of all runs: ${peak_rss} KiB; load average $(cut -d' ' -f1-3 /proc/loadavg)"
[ -n "${MIXES:-}" ] && exit 0

exe=${exes[0]}
build-bench/vs_generate_log "$log" $((256 * 1024 * 1024)) 1992
settle "$log"
: > "$work/vs.t"; : > "$work/grep.t"; : > "$work/ratio_grep.t"
for _ in $(seq "$rounds"); do
  mark_at 0
  t2=$(now_ns); normal_run "$exe"; t3=$(now_ns)
  t4=$(now_ns); grep -c -i -F "${phrases[@]}" "$log" > "$work/grep.out"; t5=$(now_ns)
  vs_t=$((t3 - t2)); grep_t=$((t5 - t4))
  echo "$vs_t" >> "$work/vs.t"; echo "$grep_t" >> "$work/grep.t"
  awk -v a="$grep_t" -v b="$vs_t" 'BEGIN {printf "%.2f\n", a / b}' >> "$work/ratio_grep.t"
done
echo "one door line in seven: $exe $(median < "$work/vs.t" | ms), grep -c -i -F (7)" \
  "$(median < "$work/grep.t" | ms); grep / $exe pair by pair: median $(median < "$work/ratio_grep.t")x"
echo "display file: $(cat "$work/node/OUT.BBS" | tr -d '\r')"

# A long log with a short tail costs what the tail costs.
build-bench/vs_generate_log "$log" $((1024 * 1024 * 1024)) 7
size=$(stat -c %s "$log")
: > "$work/big.t"
for _ in $(seq "$rounds"); do
  mark_at $((size - 10240)); t0=$(now_ns); normal_run "$exe"; t1=$(now_ns); echo $((t1 - t0)) >> "$work/big.t"
done
mark_at $((size - 10240))
rss_big=$( (cd "$work/node" && /usr/bin/time -f %M "$work/prog/$exe" "$out_arg") 2>&1 | tail -1)
build-bench/vs_generate_log "$log" 10240 7
: > "$work/small.t"
for _ in $(seq "$rounds"); do
  mark_at 0; t0=$(now_ns); normal_run "$exe"; t1=$(now_ns); echo $((t1 - t0)) >> "$work/small.t"
done
echo "1 GiB log, 10 KiB tail:  median $(median < "$work/big.t" | ms)  (peak RSS ${rss_big} KiB)"
echo "10 KiB log:              median $(median < "$work/small.t" | ms)"
