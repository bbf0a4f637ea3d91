#!/bin/sh
# A DOS BBS under dosemu2: the host side. One dosemu2 per node, all of them over the same
# Linux directory tree (BBS_ROOT), so every node's VS386 finds the one VS.HST.
#
#   dosemu2-node.sh run NODE     starts node NODE: dosemu2 with BBS_ROOT as a DOS drive,
#                                in the node's directory, running the BBS's node batch file
#   dosemu2-node.sh check NODE   looks at the DOOR.SYS that the BBS wrote for NODE
#
# "dosemu -K <unix_dir>:<dos_dir> -E <dos_cmd>" makes a DOS drive of <unix_dir>, changes to
# <dos_dir> on it and runs <dos_cmd> (dosemu2's README). The DOS BBS writes DOOR.SYS itself,
# inside dosemu2, right before it runs the door batch file (DOSEMU2.BAT), so no host-side
# script comes between the two: the BBS must be set up to write it as the program needs it
# (CR LF, at least 34 lines, line 34 the log directory with its "\"); "check" says whether
# it does. Locks: dosemu2 takes open-file-description locks on the Linux files behind a
# redirected drive (src/dosext/mfs/mfs.c), the same kind as the Linux build's, so /S orders
# the history writes of dosemu2 nodes and native nodes alike.
set -eu
. "$(dirname "$0")/vs-common.sh"
: "${BBS_ROOT:=/srv/bbs}"            # the tree DOS sees: NODE<N>\, VS\, DOOR\, TEXT\
: "${BBS_NODE_CMD:=NODE.BAT}"       # the BBS's own batch file for one node
: "${VS_DOS_LOG_DIR:=}"             # e.g. C:\BBS\, to check line 34 against
: "${DOSEMU:=dosemu}"

[ $# -eq 2 ] || vs_die "usage: $0 run|check NODE"
node=$2
nodedir=NODE$node
case $1 in
  run) exec "$DOSEMU" -K "$BBS_ROOT:$nodedir" -E "$BBS_NODE_CMD $node" ;;
  check) vs_check_door_sys "$BBS_ROOT/$nodedir/DOOR.SYS" "$VS_DOS_LOG_DIR" ;;
  *) vs_die "unknown mode $1 (run or check)" ;;
esac
