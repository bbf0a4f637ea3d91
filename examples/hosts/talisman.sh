#!/bin/sh
# Talisman BBS on Linux. A menu item that runs a door script:
#
#   [[menuitem]]
#   command = "RUNDOOR"
#   data = "/bbs/doors/vs/talisman.sh"
#   hotkey = "V"
#
# Talisman's documentation, as a sysop quoted it: "RUNDOOR Runs a door, DATA is the full
# path and filename of a script to run, the script is passed a node number on Linux and a
# node number and socket handle on Windows." It writes the drop files into
# <bbs>/temp/<node>/ (door.sys there is what door authors read, e.g. the go-autosig-talisman
# door's README). So this script is the door script: it runs the whole visit, mark, the door
# (VS_DOOR), then the normal run.
#
# We found no public source or document that says what Talisman puts on the lines of
# door.sys, nor how it ends them. So the corrected copy makes no assumption: it is padded
# to 34 lines if it is shorter, line 34 names the log directory (default <bbs>/logs/), an
# empty line 4 gets the node number Talisman passes, and every line ends in CR LF. Check
# line 1 (COM0: means a local call) and line 10 (the caller) of your door.sys once by hand.
set -eu
. "$(dirname "$0")/vs-common.sh"
: "${TALISMAN_DIR:=/bbs}"
: "${VS_OUTPUT:=$TALISMAN_DIR/gfiles/vardel.ans}"
: "${VS_DOOR:=$TALISMAN_DIR/doors/door/door}"

[ $# -ge 1 ] || vs_die "usage: $0 NODE"
node=$1
tempdir=$TALISMAN_DIR/temp/$node
doorsys=$tempdir/door.sys
[ -e "$doorsys" ] || doorsys=$tempdir/DOOR.SYS
work=$(vs_prepare "$node" "$doorsys" "${VS_LOG_DIR:-$TALISMAN_DIR/logs/}") || work=
# VS_DOOR is a command line of its own: split at blanks on purpose.
# shellcheck disable=SC2086
vs_session door "$work" $VS_DOOR "$node"
