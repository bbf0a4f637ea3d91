#!/bin/sh
# Mystic BBS on Linux. A menu item with the command DG (a door with DOOR.SYS) and the data
#
#   /mystic/doors/vs/mystic.sh door %3 %P /mystic/doors/door/door
#
# %3 is the node number and %P the node's temporary directory, where Mystic writes DOOR.SYS
# (ExecuteDoor in mystic/bbs_doors.pas; the menu command letters in mystic/bbs_menus.pas).
# Mystic runs nothing after a door, so this script runs the whole visit: mark, the door
# (everything after %P), then the normal run.
#
# Mystic's DOOR.SYS (Write_DOORSYS in mystic/bbs_doors.pas): 52 lines, written into
# <system path>temp<node>/ (Session.TempPath, set in mystic/mystic.pas), ending in LF on
# Linux unless the command holds /DOS; line 1 COM0: for a local call, else COM1:; line 4 the
# node number; line 10 the user's real name; line 34 the message base path. The corrected
# copy names the log directory on line 34 instead (default /mystic/logs/; not the temp
# directory, which Mystic empties when the node starts).
set -eu
. "$(dirname "$0")/vs-common.sh"
: "${VS_OUTPUT:=/mystic/text/vardel.ans}"

[ $# -ge 3 ] || vs_die "usage: $0 mark|output|door NODE TEMPDIR [DOOR COMMAND...]"
mode=$1 node=$2 tempdir=$3
shift 3
work=$(vs_prepare "$node" "$(vs_with_sep "$tempdir")DOOR.SYS" "${VS_LOG_DIR:-/mystic/logs/}") || work=
vs_session "$mode" "$work" "$@"
