#!/bin/sh
# End-to-end test of one host wrapper of examples/hosts/ with the built program:
#
#   host_wrapper_test.sh HOST VS88
#
# HOST is the wrapper's name without .sh (CMake makes one test for every wrapper there).
# In a temporary directory it lays out the host's directories, writes DOOR.SYS in that
# host's own format (make_door_sys.sh), installs VS88 and the wrappers in one program
# directory, and runs door visits through the wrapper: /MARK, the door appending its lines
# to the activity log, the normal run. Then it checks the totals in VS.HST, the display
# file and the corrected DOOR.SYS. For the DOS hosts it runs the Linux half (with a stand-in
# for the emulator) and reads the corrected or checked DOOR.SYS with VS88 in place of the
# DOS build, in the same steps as the .BAT.
set -eu
host=$1 vs88=$2
src=$(cd "$(dirname "$0")/../.." && pwd)
gen="sh $src/tests/hosts/make_door_sys.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0

fail() {
  printf 'FAIL [%s]: %s\n' "$host" "$*"
  failures=$((failures + 1))
}

# expect LABEL ACTUAL WANTED
expect() {
  [ "$2" = "$3" ] || fail "$1: got '$2', wanted '$3'"
}

# The program directory, installed as the README says: the executable, the wrappers and a
# display format in one directory.
vs=$tmp/vs
mkdir -p "$vs" "$tmp/text" "$tmp/startup"
cp "$vs88" "$vs/VS88"
cp "$src"/examples/hosts/*.sh "$vs/"
printf 'uses @VSUSED@ local @VSUSEL@ remote @VSUSEO@ down @VSPCDN@ msgs @VSMGDN@\r\n' \
  > "$vs/VSFORMAT.001"
export VS_OUTPUT="$tmp/text/VARDEL.ANS"

# The activity log as the door left it before this visit: a line that must not be counted.
# (A log that is missing at /MARK counts nothing of the visit; the wrappers create it.)
old_log() {
  printf '%s\r\n' '09:00:05 Vardel mail packet download successful' > "$1"
}

# The door: appends one visit's lines to the activity log named by DOOR_LOG, and notes the
# directory it runs in (a door needs the one its host starts it in).
door=$tmp/door.sh
export DOOR_CWD="$tmp/door-cwd"
cat > "$door" <<'EOF'
#!/bin/sh
pwd > "$DOOR_CWD"
printf '%s\r\n' '10:00:01 Vardel offline mail door started' \
  '10:00:02 12 messages in MAIN' \
  '10:00:05 Vardel mail packet download successful' >> "$DOOR_LOG"
EOF
chmod +x "$door"

# A stand-in for an emulator: records its arguments, one a line.
fake=$tmp/fake-emulator
cat > "$fake" <<'EOF'
#!/bin/sh
for arg in "$@"; do printf '%s\n' "$arg"; done > "$FAKE_ARGS"
EOF
chmod +x "$fake"
export FAKE_ARGS="$tmp/emulator-args"

# totals: the ten totals of VS.HST, blank-separated.
totals() {
  od -An -v -t d4 --endian=little -N 40 "$vs/VS.HST" | tr -s ' \n' '  ' | sed 's/^ //; s/ $//'
}

# expect_totals USES_LOCAL USES_REMOTE VISITS: each visit logs 1 packet down, 12 messages.
expect_totals() {
  set -- "$1" "$2" "$3" "$(( $3 * 12 ))"
  expect "totals in VS.HST" "$(totals)" "$1 $2 0 0 $3 0 $4 0 0 0"
  expect "display file" "$(tr -s ' ' < "$VS_OUTPUT" | tr -d '\r' | sed 's/ *$//')" \
    "uses $(($1 + $2)) local $1 remote $2 down $3 msgs $4"
}

# expect_fixed FILE LINE34 LINES: the corrected copy ends every line in CR LF, has LINES
# lines and LINE34 on line 34.
expect_fixed() {
  expect "$1 lines" "$(wc -l < "$1" | tr -d ' ')" "$3"
  expect "$1 lines without CR" "$(grep -vc "$(printf '\r')\$" "$1" || true)" 0
  expect "$1 line 34" "$(sed -n '34{s/\r$//;p}' "$1")" "$2"
}

expect_door_ran_in_startup() {
  expect "the door's directory" "$(cat "$DOOR_CWD")" "$tmp/startup"
}

# dos_path HOSTPATH: the same place as the native build sees a DOS name, C:\... .
dos_path() {
  printf 'C:%s' "$1" | tr '/' '\\'
}

# As the .BAT does it, with VS88 standing in for VS386: mark, door, normal run, in DIR;
# the second argument is /S or nothing at all.
# shellcheck disable=SC2086
dos_visit() {
  (cd "$1" && "$vs/VS88" /MARK && "$door" && "$vs/VS88" "/O$(dos_path "$VS_OUTPUT")" $2)
}

case $host in
  synchronet)
    # Two nodes, one remote and one local call; the door starts in its start-up directory.
    # The BBS shows a display file in lower case that does not exist yet: the wrapper creates
    # it under that name, where the program would have created VARDEL.ANS.
    export VS_OUTPUT="$tmp/text/vardel.ans"
    for node in 1 2; do
      dir=$tmp/sbbs/node$node/
      mkdir -p "$dir"
      where=remote; [ $node = 2 ] && where=local
      $gen synchronet "$dir/DOOR.SYS" $node $where "Caller $node" "$dir" "$tmp/sbbs/data/"
      cp "$dir/DOOR.SYS" "$tmp/original"
      old_log "${dir}ACTIVITY.00$node"
      (cd "$tmp/startup" && DOOR_LOG=${dir}ACTIVITY.00$node \
        "$vs/synchronet.sh" mark $node "$dir" "$door" &&
        "$vs/synchronet.sh" output $node "$dir")
      cmp -s "$dir/DOOR.SYS" "$tmp/original" || fail "the host's DOOR.SYS was changed"
      expect_fixed "$vs/work/node$node/DOOR.SYS" "$dir" 52
      expect_door_ran_in_startup
    done
    expect "display files" "$(ls "$tmp/text")" vardel.ans
    expect_totals 1 1 2 ;;

  mystic)
    # Node 12: the log is ACTIVITY.012.
    dir=$tmp/mystic/temp12/
    mkdir -p "$dir" "$tmp/mystic/logs"
    $gen mystic "$dir/DOOR.SYS" 12 remote "Jane Caller" "$tmp/mystic/data/" "$tmp/mystic/msgs/"
    old_log "$tmp/mystic/logs/ACTIVITY.012"
    (cd "$tmp/startup" && VS_LOG_DIR=$tmp/mystic/logs DOOR_LOG=$tmp/mystic/logs/ACTIVITY.012 \
      "$vs/mystic.sh" door 12 "$dir" "$door")
    expect_fixed "$vs/work/node12/DOOR.SYS" "$tmp/mystic/logs/" 52
    expect_door_ran_in_startup
    expect_totals 0 1 1
    # Without a DOOR.SYS the caller still gets the door; the visit is not counted.
    rm -f "$DOOR_CWD"
    status=0
    err=$(cd "$tmp/startup" && VS_LOG_DIR=$tmp/mystic/logs DOOR_LOG=$tmp/mystic/logs/ACTIVITY.013 \
      "$vs/mystic.sh" door 13 "$tmp/mystic/temp13/" "$door" 2>&1) || status=$?
    expect "door without DOOR.SYS: status" "$status" 0
    expect_door_ran_in_startup
    case $err in *"no drop file"*) ;; *) fail "door without DOOR.SYS: message '$err'" ;; esac
    expect_totals 0 1 1 ;;

  enigma)
    # ENiGMA writes COM1: for every call, so a local call is counted as remote. A new node:
    # no log before its first visit, which counts all the same (the wrapper creates the log
    # before /MARK, the door appends to it).
    dir=$tmp/enigma/drop/node3/
    mkdir -p "$dir" "$tmp/enigma/logs"
    $gen enigma "$dir/DOOR.SYS" 3 local "Jane Caller"
    (cd "$tmp/startup" && VS_LOG_DIR=$tmp/enigma/logs/ DOOR_LOG=$tmp/enigma/logs/ACTIVITY.003 \
      "$vs/enigma.sh" door 3 "$dir" "$door")
    expect_door_ran_in_startup
    expect_fixed "$vs/work/node3/DOOR.SYS" "$tmp/enigma/logs/" 52
    expect_totals 0 1 1 ;;

  wwiv)
    # Line 34 without its final "/"; the wrapper is given door.sys by its full name (%R).
    # The log exists in lower case: the program finds it so, and the wrapper makes no
    # ACTIVITY.002 beside it (which the program would take instead).
    dir=$tmp/wwiv/e/2/temp
    mkdir -p "$dir" "$tmp/wwiv/logs"
    $gen wwiv "$dir/door.sys" 2 local "Jane Caller" "$tmp/wwiv/data/" "$tmp/wwiv/gfiles"
    old_log "$tmp/wwiv/logs/activity.002"
    (cd "$tmp/startup" && VS_LOG_DIR=$tmp/wwiv/logs DOOR_LOG=$tmp/wwiv/logs/activity.002 \
      "$vs/wwiv.sh" door 2 "$dir/door.sys" "$door")
    expect_door_ran_in_startup
    expect_fixed "$vs/work/node2/DOOR.SYS" "$tmp/wwiv/logs/" 52
    expect "logs" "$(ls "$tmp/wwiv/logs")" activity.002
    expect_totals 1 0 1 ;;

  talisman)
    # Talisman's door.sys layout is not documented: one short (31-line) file, one full one.
    for node in 1 2; do
      format=gap31; [ $node = 2 ] && format=gap52-lf
      mkdir -p "$tmp/bbs/temp/$node" "$tmp/bbs/logs"
      $gen $format "$tmp/bbs/temp/$node/door.sys" $node remote "Caller $node"
      old_log "$tmp/bbs/logs/ACTIVITY.00$node"
      (cd "$tmp/startup" && TALISMAN_DIR=$tmp/bbs VS_DOOR=$door \
        DOOR_LOG=$tmp/bbs/logs/ACTIVITY.00$node "$vs/talisman.sh" $node)
    done
    expect_fixed "$vs/work/node1/DOOR.SYS" "$tmp/bbs/logs/" 34
    expect_fixed "$vs/work/node2/DOOR.SYS" "$tmp/bbs/logs/" 52
    expect_totals 0 2 2 ;;

  synchronet-dosemu)
    dir=$tmp/sbbs/node4/
    mkdir -p "$dir" "$tmp/logs"
    $gen synchronet-dos "$dir/DOOR.SYS" 4 remote "Jane Caller"
    # As DOSEMU sees the node directory: line 34 becomes D:\ by default.
    "$vs/synchronet-dosemu.sh" "$dir" 4 "$fake" -I'video { none }' -E 'D:\external.bat'
    expect_fixed "$dir/VSWORK/DOOR.SYS" 'D:\' 52
    expect "DOSEMU's command line" "$(cat "$FAKE_ARGS")" "$(printf '%s\n' \
      "-Ivideo { none }" -E 'D:\external.bat')"
    tr -d '\r' < "$dir/DOOR.SYS" | sed 34d > "$tmp/before"
    tr -d '\r' < "$dir/VSWORK/DOOR.SYS" | sed 34d > "$tmp/after"
    cmp -s "$tmp/before" "$tmp/after" || fail "lines other than 34 changed"
    # With the log directory given, the corrected copy is what the program reads.
    VS_DOS_LOG_DIR=$(dos_path "$tmp/logs") "$vs/synchronet-dosemu.sh" "$dir" 4
    old_log "$tmp/logs/ACTIVITY.004"
    DOOR_LOG=$tmp/logs/ACTIVITY.004 dos_visit "$dir/VSWORK" /S
    expect_totals 0 1 1 ;;

  dosemu2-node | dosbox-node)
    script=$vs/dosemu2-node.sh emulator=DOSEMU bat=DOSEMU2.BAT share=/S
    [ $host = dosbox-node ] && script=$vs/dosbox-node.sh emulator=DOSBOX bat=DOSBOX.BAT
    export BBS_ROOT=$tmp/bbs
    mkdir -p "$BBS_ROOT/NODE2" "$tmp/logs"
    env "$emulator=$fake" "$script" run 2
    if [ $host = dosemu2-node ]; then
      wanted=$(printf '%s\n' -K "$BBS_ROOT:NODE2" -E 'NODE.BAT 2')
    else
      wanted=$(printf '%s\n' -c "MOUNT C $BBS_ROOT" -c C: -c 'CD \NODE2' -c 'CALL NODE.BAT 2' -exit)
    fi
    expect "$emulator's command line" "$(cat "$FAKE_ARGS")" "$wanted"

    # check: the DOOR.SYS the BBS wrote, as format | line 34 | wanted log dir | expected problem.
    logs=$(dos_path "$tmp/logs")\\
    while IFS='|' read -r format line34 want problem; do
      $gen "$format" "$BBS_ROOT/NODE2/DOOR.SYS" 2 remote "Jane Caller" 'C:\BBS\' "$line34"
      out=$(VS_DOS_LOG_DIR=$want "$script" check 2) && status=0 || status=$?
      if [ -z "$problem" ]; then
        expect "check of $format '$line34'" "$status:$out" "0:"
      else
        expect "check of $format '$line34' fails" "$status" 1
        case $out in *"$problem"*) ;; *) fail "check of $format '$line34': '$out'" ;; esac
      fi
    done <<EOF
gap52|C:\\BBS\\GEN\\||
gap52|c:\\bbs\\gen\\|C:\\BBS\\GEN\\|
gap52|C:\\BBS\\GEN|C:\\BBS\\GEN\\|does not end in
gap52|C:\\BBS\\GEN\\|C:\\LOGS\\|not the log directory
gap31|C:\\BBS\\GEN\\||only 31 lines
gap52-lf|C:\\BBS\\GEN\\||: 52 lines end in LF alone
EOF
    # A DOOR.SYS that passes the check is read as the .BAT runs the program.
    $gen gap52 "$BBS_ROOT/NODE2/DOOR.SYS" 2 local "Jane Caller" 'C:\BBS\' "$logs"
    VS_DOS_LOG_DIR=$logs "$script" check 2 || fail "check of the DOOR.SYS the visit uses"
    old_log "$tmp/logs/ACTIVITY.002"
    DOOR_LOG=$tmp/logs/ACTIVITY.002 dos_visit "$BBS_ROOT/NODE2" "$share"
    expect_totals 1 0 1

    # The .BAT: CR LF lines, /MARK before the door, the normal run after it, /S or not.
    bat=$src/examples/hosts/$bat
    expect "$bat lines without CR" "$(grep -vc "$(printf '\r')\$" "$bat" || true)" 0
    order=$(tr -d '\r' < "$bat" | grep -n -e 'VS386 /MARK' -e 'CALL ' -e 'VS386 /O' | cut -d: -f1 | tr '\n' ' ')
    set -- $order
    [ $# -eq 3 ] && [ "$1" -lt "$2" ] && [ "$2" -lt "$3" ] || fail "$bat: mark, door, output in that order"
    if [ -n "$share" ]; then
      tr -d '\r' < "$bat" | grep -q 'VS386 /O.* /S$' || fail "$bat: the normal run has /S"
    else
      ! tr -d '\r' < "$bat" | grep -q 'VS386 /O.*/S' || fail "$bat: the normal run must not have /S"
    fi ;;

  *) echo "no test for the wrapper examples/hosts/$host.sh: add its case here" >&2; exit 2 ;;
esac

if [ $failures -eq 0 ]; then
  echo "$host: wrapper and DOOR.SYS checks passed"
else
  exit 1
fi
