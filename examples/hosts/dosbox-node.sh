#!/bin/sh
# A DOS BBS under DOSBox: the host side. One DOSBox per node over the same Linux tree.
#
#   dosbox-node.sh run NODE     starts node NODE: DOSBox with BBS_ROOT mounted as C:, in the
#                               node's directory, running the BBS's node batch file
#   dosbox-node.sh check NODE   looks at the DOOR.SYS that the BBS wrote for NODE
#
# "-c <command>" runs a DOSBox command at start-up and "-exit" leaves DOSBox when the last
# one ends (DOSBox's command-line parameters). As under dosemu2, the DOS BBS writes DOOR.SYS
# inside the emulator right before its door batch file (DOSBOX.BAT), so the BBS itself must
# write it as the program needs it; "check" says whether it does.
#
# No locks: DOSBox answers the DOS lock call (interrupt 21h, function 5Ch) with "function
# number invalid" (src/dos/dos.cpp), so separate DOSBox instances share no byte-range locks,
# with each other or with anything else. With /S the program then takes its lock directory
# VS.LCK in the program directory instead, which DOSBox makes with one host mkdir: the
# DOSBox nodes of one tree exclude each other. DOSBOX.BAT passes /S; see the README.
set -eu
. "$(dirname "$0")/vs-common.sh"
: "${BBS_ROOT:=/srv/bbs}"
: "${BBS_NODE_CMD:=NODE.BAT}"
: "${VS_DOS_LOG_DIR:=}"
: "${DOSBOX:=dosbox}"

[ $# -eq 2 ] || vs_die "usage: $0 run|check NODE"
node=$2
nodedir=NODE$node
case $1 in
  run) exec "$DOSBOX" -c "MOUNT C $BBS_ROOT" -c "C:" -c "CD \\$nodedir" \
         -c "CALL $BBS_NODE_CMD $node" -exit ;;
  check) vs_check_door_sys "$BBS_ROOT/$nodedir/DOOR.SYS" "$VS_DOS_LOG_DIR" ;;
  *) vs_die "unknown mode $1 (run or check)" ;;
esac
