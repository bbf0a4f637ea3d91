#!/usr/bin/env bash
# Remakes the pictures of the sample display formats in docs/ (docs/sample-001.png to
# docs/sample-003.png): the screen a caller gets from each, rendered by ansilove (Debian's
# package) from real display files: those the built VS88 writes for the sixth door visit on a
# made-up BBS, in each format, at a fixed date under libfaketime, so that the pictures change
# only when a sample or the program does.
#
#   tools/render_samples.sh [OUT_DIR [VS88]]
#
# OUT_DIR is docs/ unless given; VS88 is built (in build-demo/, as the demo does) unless given.
# The test suite runs it with a scratch OUT_DIR and compares the pictures with those in docs/.
set -euo pipefail
cd "$(dirname "$0")/.."
out_dir=$(mkdir -p "${1:-docs}" && cd "${1:-docs}" && pwd)
vs88=${2:-}

if [ -z "$vs88" ]; then
  tools/ensure_packages.sh g++ cmake ninja-build faketime ansilove
  cmake -S . -B build-demo -G Ninja -DCMAKE_BUILD_TYPE=Release -DVS_TESTS=OFF >/dev/null
  cmake --build build-demo --target VS88 >/dev/null
  vs88=build-demo/VS88
fi

bbs=$(mktemp -d /tmp/vsrender.XXXXXX)
trap 'rm -rf "$bbs"' EXIT
mkdir -p "$bbs/prog" "$bbs/node1"
cp "$vs88" "$bbs/prog/VS88"
cp examples/VSFORMAT.00? "$bbs/prog/"
dos() { printf 'C:%s' "${1//\//\\}"; }  # /tmp/x -> C:\tmp\x, as a DOS BBS writes it

door_sys() {  # caller, port line: 34 lines ending in CR LF
  local lines=("$2" 19200 8 1 Y Y Y Y "Springfield, IL" "$1")
  for _ in $(seq 11 33); do lines+=("x"); done
  lines+=("$(dos "$bbs/node1")\\")
  printf '%s\r\n' "${lines[@]}" > "$bbs/node1/DOOR.SYS"
}

door_session() {  # hh:mm, packets down, personal messages, messages left
  local t=$1
  {
    printf '%s:20%3d messages in MAIN BOARD\r\n' "$t" $((40 + $2 * 7))
    printf '%s:22%3d personal messages\r\n' "$t" "$3"
    for _ in $(seq "$2"); do printf '%s:40 Vardel mail packet download successful\r\n' "$t"; done
    printf '%s:55 Vardel mail packet upload successful\r\n' "$t"
    for i in $(seq "$4"); do printf '%s:56%3d line message left in GENERAL\r\n' "$t" $((i * 6)); done
  } >> "$bbs/node1/ACTIVITY.001"
}

# The library is preloaded directly: the faketime wrapper keeps a shared-memory segment per
# process id, and one left behind by a wrapper that was killed makes a later one of that id fail.
faketime_lib=
for candidate in /usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1 \
  /usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1 /usr/lib/faketime/libfaketime.so.1; do
  [ -r "$candidate" ] && { faketime_lib=$candidate; break; }
done
[ -n "$faketime_lib" ] || { echo "libfaketime not found (package faketime)" >&2; exit 1; }
at() {  # hh:mm:ss, command...
  local when=$1; shift
  LD_PRELOAD=$faketime_lib FAKETIME="@1994-03-15 $when" FAKETIME_DONT_FAKE_MONOTONIC=1 "$@"
}

printf '%s\r\n' "17:58:12 Node 1 ready for calls" > "$bbs/node1/ACTIVITY.001"
callers=("Mary Sysop" "Ralph Waldo" "Sue Ellen Parker" "Bob Tanner" "Kim Park" "Ted Lasso")
ports=("COM0:" "COM1:" "COM2:" "COM1:" "COM1:" "COM2:")
visit() {  # number, display file, switch...
  local n=$1 out=$2; shift 2
  door_sys "${callers[n]}" "${ports[n]}"
  at "$((18 + n)):00:00" "$bbs/prog/VS88" /MARK
  door_session "$((18 + n)):0$n" $((n % 3 + 1)) $((n % 2 * 2)) $((n % 3))
  at "$((18 + n)):$((10 + 7 * n)):30" "$bbs/prog/VS88" "/O$(dos "$out")" /S "$@"
}
cd "$bbs/node1"
for n in 0 1 2 3 4; do visit $n "$bbs/node1/VARDEL.BBS"; done
# The sixth visit three times over from the same totals, once in each format, so that the
# three pictures show the same figures.
cp "$bbs/prog/VS.HST" "$bbs/VS.HST"
cp "$bbs/node1/ACTIVITY.001" "$bbs/ACTIVITY.001"
for format in 1 2 3; do
  cp "$bbs/VS.HST" "$bbs/prog/VS.HST"
  cp "$bbs/ACTIVITY.001" "$bbs/node1/ACTIVITY.001"
  visit 5 "$bbs/node1/SAMPLE.$format" /F$format
done
cd - >/dev/null

for n in 1 2 3; do
  cp "$bbs/node1/SAMPLE.$n" "$bbs/sample.ans"
  ansilove -q -o "$out_dir/sample-00$n.png" "$bbs/sample.ans" >/dev/null
  echo "$out_dir/sample-00$n.png"
done
