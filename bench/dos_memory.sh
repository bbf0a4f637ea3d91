#!/usr/bin/env bash
# Heap and stack peaks and DOS calls of VS386.EXE, measured in DOSBox: a build with VS_DOS_STATS (each run
# appends its peaks and count of INT 21h calls to VSSTATS.TXT) runs the usage screen, a fatal report, /MARK, a normal run
# with each sample format, one over a large log and one with a template too large for the
# data segment, and prints what each run used.
#
#   bench/dos_memory.sh [LOG_BYTES]     (default 1500000, the DOSBox tests' large log)
set -euo pipefail
cd "$(dirname "$0")/.."
log_bytes=${1:-1500000}

tools/ensure_packages.sh g++ g++-multilib cmake ninja-build dosbox
cmake -S . -B build-dos-stats -G Ninja -DCMAKE_TOOLCHAIN_FILE=support/dos/toolchain.cmake \
  -DCMAKE_BUILD_TYPE=MinSizeRel -DVS_DOS_STATS=ON >/dev/null
cmake --build build-dos-stats
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVS_TESTS=OFF >/dev/null
cmake --build build-bench --target vs_generate_log >/dev/null

work=$(mktemp -d /tmp/vsdosmem.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/VS/NODE1/LOG"
cp build-dos-stats/VS386.EXE examples/VSFORMAT.00? "$work/VS/"
crlf() { sed 's/$/\r/'; }
{
  echo 'COM1:'; for i in 2 3; do echo x; done; echo 1; for i in 5 6 7 8 9; do echo x; done
  echo 'Memory Caller'; for i in $(seq 11 33); do echo x; done; echo 'LOG\'
} | crlf > "$work/VS/NODE1/DOOR.SYS"
printf '08:00:00 Node ready\r\n' > "$work/VS/NODE1/LOG/ACTIVITY.001"
build-bench/vs_generate_log "$work/VS/NODE1/BIG.LOG" "$log_bytes"
# 40 KiB of template lines: more than the heap holds once the lines are expanded.
for i in $(seq 400); do printf '%0100d\r\n' "$i"; done > "$work/VS/VSFORMAT.009"

cat <<'BAT' | crlf > "$work/RUN.BAT"
@echo off
cd \VS\NODE1
echo usage>>VSSTATS.TXT
..\VS386 >NUL
echo fatal>>VSSTATS.TXT
..\VS386 /OX.BBS >NUL
echo mark>>VSSTATS.TXT
..\VS386 /MARK
echo format 1, 2, 3>>VSSTATS.TXT
..\VS386 /OX.BBS /F001
..\VS386 /MARK
..\VS386 /OX.BBS /F002
..\VS386 /MARK
..\VS386 /OX.BBS /F003
..\VS386 /MARK
copy /b LOG\ACTIVITY.001+BIG.LOG BOTH.LOG >NUL
copy /b BOTH.LOG LOG\ACTIVITY.001 >NUL
echo large log, format 2>>VSSTATS.TXT
..\VS386 /OX.BBS /F002
..\VS386 /MARK
echo too large a template>>VSSTATS.TXT
..\VS386 /OX.BBS /F009 >OOM.TXT
exit
BAT
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOME=$work timeout 300 dosbox \
  -c "mount c $work" -c "c:" -c "RUN.BAT" -c "exit" >/dev/null 2>&1
tr -d '\r' < "$work/VS/NODE1/VSSTATS.TXT"
echo "-- the too-large template's report:"
tr -d '\r' < "$work/VS/NODE1/OOM.TXT"
