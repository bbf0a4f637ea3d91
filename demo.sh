#!/usr/bin/env bash
# The program's main job on a made-up BBS: builds the executables, sets up a program directory
# with the sample display formats and one node with its DOOR.SYS and activity log, then frames
# six door visits with /MARK and /O (two rounds of the three formats) and shows each display
# file that a caller would see. Everything is made in a temporary directory and removed after.
set -euo pipefail
cd "$(dirname "$0")"

tools/ensure_packages.sh g++ cmake ninja-build faketime
cmake -S . -B build-demo -G Ninja -DCMAKE_BUILD_TYPE=Release -DVS_TESTS=OFF >/dev/null
cmake --build build-demo --target VS88 VS286 VS386 >/dev/null

bbs=$(mktemp -d /tmp/vsdemo.XXXXXX)
trap 'rm -rf "$bbs"' EXIT
mkdir -p "$bbs/prog" "$bbs/node1"
cp build-demo/VS88 build-demo/VS286 build-demo/VS386 examples/VSFORMAT.* "$bbs/prog/"
dos() { printf 'C:%s' "${1//\//\\}"; }  # /tmp/x -> C:\tmp\x, as a DOS BBS writes it

# DOOR.SYS as the BBS writes it before it starts the door: 34 lines ending in CR LF.
door_sys() {  # caller, port line
  local lines=("$2" 19200 8 1 Y Y Y Y "Springfield, IL" "$1")
  for _ in $(seq 11 33); do lines+=("x"); done
  lines[3]=1
  lines+=("$(dos "$bbs/node1")\\")
  printf '%s\r\n' "${lines[@]}" > "$bbs/node1/DOOR.SYS"
}

printf '%s\r\n' "19:58:12 Node 1 ready for calls" > "$bbs/node1/ACTIVITY.001"

# One door visit: the log lines the door writes while the caller uses it.
door_session() {  # hh:mm of the visit, packets down, personal messages, messages left
  local t=$1 log=$bbs/node1/ACTIVITY.001
  {
    printf '%s:05 Vardel offline mail door started\r\n' "$t"
    printf '%s:20%3d messages in MAIN BOARD\r\n' "$t" $((40 + $2 * 7))
    printf '%s:21%3d messages in SYSOP CHAT\r\n' "$t" $((3 + $3))
    printf '%s:22%3d personal messages\r\n' "$t" "$3"
    for _ in $(seq "$2"); do printf '%s:40 Vardel mail packet download successful\r\n' "$t"; done
    printf '%s:55 Vardel mail packet upload successful\r\n' "$t"
    for i in $(seq "$4"); do printf '%s:56%3d line message left in GENERAL\r\n' "$t" $((i * 6)); done
    printf '%s:58 Vardel offline mail door ended\r\n' "$t"
  } >> "$log"
}

# Runs a program at a given time of today when libfaketime is there; at the real time if not.
today=$(date +%Y-%m-%d)
# The library is preloaded directly, not through the faketime wrapper, whose shared memory a
# killed wrapper leaves behind.
faketime_lib=
for candidate in /usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1 \
  /usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1 /usr/lib/faketime/libfaketime.so.1; do
  [ -r "$candidate" ] && { faketime_lib=$candidate; break; }
done
at_time() {  # hh:mm:ss, command...
  local when=$1; shift
  if [ -n "$faketime_lib" ]; then
    LD_PRELOAD=$faketime_lib FAKETIME="@$today $when" FAKETIME_DONT_FAKE_MONOTONIC=1 "$@"
  else
    "$@"
  fi
}

callers=("Mary Sysop" "Ralph Waldo" "Sue Ellen Parker" "Bob Tanner" "Kim Park" "Ted Lasso")
ports=("COM0:" "COM1:" "COM2:" "COM1:" "COM1:" "COM2:")
out="/O$(dos "$bbs/node1/VARDEL.BBS")"
cd "$bbs/node1"
for visit in 0 1 2 3 4 5; do
  hour=$((18 + visit))
  door_sys "${callers[visit]}" "${ports[visit]}"
  at_time "$hour:00:00" "$bbs/prog/VS88" /MARK
  door_session "$hour:0$visit" $((visit % 3 + 1)) $((visit % 2 * 2)) $((visit % 3))
  at_time "$hour:$((10 + 7 * visit)):30" "$bbs/prog/VS88" "$out" /S
  format=$(od -An -tu2 -j72 -N2 "$bbs/prog/VS.HST" | tr -d ' ')
  printf '\n\033[0m=== visit %d: %s, display format VSFORMAT.%03d ===\n' \
    $((visit + 1)) "${callers[visit]}" "$format"
  # The display file is bytes for a PC screen: code page 437, ANSI colours, CR LF.
  iconv -f CP437 -t UTF-8 < "$bbs/node1/VARDEL.BBS" | tr -d '\r'
done
printf '\033[0m\n'
