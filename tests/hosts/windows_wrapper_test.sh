#!/bin/sh
# End-to-end test of a Windows host wrapper of examples/hosts/ (VSSYNC.CMD, VSMYSTIC.CMD) with
# the built VS88.EXE, under Wine's own command interpreter:
#
#   windows_wrapper_test.sh HOST WINE BUILDDIR
#
# HOST is synchronet or mystic, WINE the command that runs a Windows program (the suite's
# script, with its prefix), BUILDDIR the Windows build. In a temporary directory it lays out
# the host's directories (as Wine's drive Z:), writes DOOR.SYS in that host's own format
# (make_door_sys.sh), installs VS88.EXE and the wrappers in one program directory, and runs
# door visits through the wrapper: /MARK, a door (a .CMD) appending its lines to the
# activity log, the normal run. Then it checks the totals in VS.HST, the display file, the
# work copy of DOOR.SYS, and that the host's DOOR.SYS was left alone.
set -eu
host=$1 wine=$2 build=$3
src=$(cd "$(dirname "$0")/../.." && pwd)
gen="sh $src/tests/hosts/make_door_sys.sh"
tmp=$(mktemp -d /tmp/vsw.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
failures=0

fail() {
  printf 'FAIL [%s]: %s\n' "$host" "$*"
  failures=$((failures + 1))
}
expect() {
  [ "$2" = "$3" ] || fail "$1: got '$2', wanted '$3'"
}
# win PATH: the Windows name of a host path, as Wine's drive Z: shows it.
win() {
  printf 'Z:%s' "$1" | tr '/' '\\'
}
# cmd WRAPPER ARGS...: runs the wrapper in the start-up directory through Wine's cmd.exe.
cmd() {
  wrapper=$1
  shift
  (cd "$tmp/startup" && timeout 60 "$wine" cmd.exe /c "$(win "$vs/$wrapper")" "$@" </dev/null)
}

vs=$tmp/STATS
mkdir -p "$vs" "$tmp/text" "$tmp/startup"
cp "$build/VS88.EXE" "$vs/"
cp "$src"/examples/hosts/*.CMD "$vs/"
printf 'uses @VSUSED@ local @VSUSEL@ remote @VSUSEO@ down @VSPCDN@ msgs @VSMGDN@\r\n' \
  > "$vs/VSFORMAT.001"
VS_OUTPUT=$(win "$tmp/text/VARDEL.ANS")
export VS_OUTPUT

# The door: a Windows batch file that appends one visit's lines to the log named by DOOR_LOG
# (a Windows name) and notes the directory it runs in.
cat > "$tmp/startup/DOOR.CMD" <<'DOOR'
@echo off
cd > DOORCWD.TXT
>> "%DOOR_LOG%" echo 10:00:01 Vardel offline mail door started
>> "%DOOR_LOG%" echo 10:00:02 12 messages in MAIN
>> "%DOOR_LOG%" echo 10:00:05 Vardel mail packet download successful
DOOR
sed -i 's/$/\r/' "$tmp/startup/DOOR.CMD"

old_log() {
  printf '%s\r\n' '09:00:05 Vardel mail packet download successful' > "$1"
}
totals() {
  od -An -v -t d4 --endian=little -N 40 "$vs/VS.HST" | tr -s ' \n' '  ' | sed 's/^ //; s/ $//'
}
expect_totals() {
  set -- "$1" "$2" "$3" "$(( $3 * 12 ))"
  expect "totals in VS.HST" "$(totals)" "$1 $2 0 0 $3 0 $4 0 0 0"
  expect "display file" "$(tr -s ' ' < "$tmp/text/VARDEL.ANS" | tr -d '\r' | sed 's/ *$//')" \
    "uses $(($1 + $2)) local $1 remote $2 down $3 msgs $4"
}
# expect_work NODE LOGDIR: the work copy has 34 CR LF lines, the log directory on line 34.
expect_work() {
  copy=$vs/WORK/NODE$1/DOOR.SYS
  expect "$copy lines" "$(wc -l < "$copy" | tr -d ' ')" 34
  expect "$copy lines without CR" "$(grep -vc "$(printf '\r')\$" "$copy" || true)" 0
  expect "$copy line 34" "$(sed -n '34{s/\r$//;p}' "$copy")" "$2"
}

case $host in
  synchronet)
    # Two nodes, one remote and one local call; DOOR.SYS in LF lines, as Synchronet writes it
    # for a native door, in the node directory; the door runs in its start-up directory.
    for node in 1 2; do
      dir=$tmp/sbbs/node$node/
      mkdir -p "$dir"
      where=remote; [ $node = 2 ] && where=local
      $gen synchronet "$dir/DOOR.SYS" $node $where "Caller $node" "$(win "$dir")" 'C:\sbbs\data\'
      cp "$dir/DOOR.SYS" "$tmp/original"
      old_log "${dir}ACTIVITY.00$node"
      DOOR_LOG=$(win "${dir}ACTIVITY.00$node") cmd VSSYNC.CMD mark $node "$(win "$dir")" DOOR.CMD
      cmd VSSYNC.CMD output $node "$(win "$dir")"
      cmp -s "$dir/DOOR.SYS" "$tmp/original" || fail "the host's DOOR.SYS was changed"
      expect_work $node "$(win "$dir")"
      expect "the door's directory" "$(tr -d '\r' < "$tmp/startup/DOORCWD.TXT")" "$(win "$tmp/startup")"
    done
    expect_totals 1 1 2 ;;

  mystic)
    # Node 12: the log is ACTIVITY.012, in the log directory, which does not hold it yet: the
    # wrapper makes it before the mark, so the first visit counts.
    dir=$tmp/mystic/temp12/
    mkdir -p "$dir" "$tmp/mystic/logs"
    $gen mystic "$dir/DOOR.SYS" 12 remote "Jane Caller" 'C:\mystic\data\' 'C:\mystic\msgs\'
    sed -i 's/$/\r/' "$dir/DOOR.SYS"  # Mystic for Windows ends its lines in CR LF
    logs=$(win "$tmp/mystic/logs/")
    VS_LOG_DIR=$logs DOOR_LOG=${logs}ACTIVITY.012 cmd VSMYSTIC.CMD 12 "$(win "$dir")" DOOR.CMD
    expect_work 12 "$logs"
    expect_totals 0 1 1
    # Without a DOOR.SYS the caller still gets the door; the visit is not counted.
    rm -f "$tmp/startup/DOORCWD.TXT"
    err=$(VS_LOG_DIR=$logs DOOR_LOG=${logs}ACTIVITY.013 \
      cmd VSMYSTIC.CMD 13 "$(win "$tmp/mystic/temp13/")" DOOR.CMD 2>&1) || fail "no DOOR.SYS: status"
    [ -f "$tmp/startup/DOORCWD.TXT" ] || fail "no DOOR.SYS: the door did not run"
    case $err in *"no drop file"*) ;; *) fail "no DOOR.SYS: message '$err'" ;; esac
    expect_totals 0 1 1 ;;

  *) echo "unknown host $host" >&2; exit 2 ;;
esac

if [ $failures -eq 0 ]; then
  echo "$host (Windows): wrapper checks passed"
else
  exit 1
fi
