#!/bin/sh
# The Windows release as a sysop gets it: VSTAT10W.ZIP unpacked into an empty directory holds
# the programs, the samples, the wrappers, the manual and the file description under their
# 8.3 names; the texts end their lines in CR LF; the programs need no DLL but Windows' own;
# and the unpacked VS88.EXE starts there (its usage screen, its history created beside it).
#
#   release_test.sh ZIP WINE
set -eu
zip=$1 wine=$2
tmp=$(mktemp -d /tmp/vsr.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
  printf 'FAIL [release]: %s\n' "$*"
  failures=$((failures + 1))
}

unzip -q "$zip" -d "$tmp/STATS"
names=$(cd "$tmp/STATS" && ls | sort | tr '\n' ' ')
wanted="FILE_ID.DIZ VS286.EXE VS386.EXE VS88.EXE VSCHECK.EXE VSFORMAT.001 VSFORMAT.002 VSFORMAT.003 VSMYSTIC.CMD VSSYNC.CMD VSTAT.TXT VSWORK.CMD "
[ "$names" = "$wanted" ] || fail "files: '$names', wanted '$wanted'"
for text in VSTAT.TXT FILE_ID.DIZ VSSYNC.CMD VSMYSTIC.CMD VSWORK.CMD; do
  bare=$(grep -vc "$(printf '\r')\$" "$tmp/STATS/$text" || true)
  [ "$bare" = 0 ] || fail "$text: $bare lines without CR"
done
[ "$(wc -l < "$tmp/STATS/FILE_ID.DIZ")" -le 10 ] || fail "FILE_ID.DIZ: more than 10 lines"
[ "$(awk 'length > 46' "$tmp/STATS/FILE_ID.DIZ" | wc -l)" = 0 ] || fail "FILE_ID.DIZ: a line over 45"
if command -v x86_64-w64-mingw32-objdump >/dev/null; then
  for program in VS88.EXE VS286.EXE VS386.EXE VSCHECK.EXE; do
    other=$(x86_64-w64-mingw32-objdump -p "$tmp/STATS/$program" | sed -n 's/^.*DLL Name: //p' |
      tr 'a-z' 'A-Z' | grep -v -x -e KERNEL32.DLL -e MSVCRT.DLL -e SHELL32.DLL -e ADVAPI32.DLL || true)
    [ -z "$other" ] || fail "$program needs $other"
  done
fi
mkdir "$tmp/node"
out=$(cd "$tmp/node" && timeout 60 "$wine" "$tmp/STATS/VS88.EXE" </dev/null 2>&1) || fail "VS88.EXE: status $?"
case $out in *"Syntax:  VS88"*) ;; *) fail "VS88.EXE: no usage screen: '$out'" ;; esac
[ "$(wc -c < "$tmp/STATS/VS.HST")" = 74 ] || fail "VS88.EXE: no history beside it"

[ $failures -eq 0 ] && echo "release: VSTAT10W.ZIP checks passed"
[ $failures -eq 0 ]
