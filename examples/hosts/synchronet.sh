#!/bin/sh
# Synchronet, native (Linux) door. In SCFG > External Programs > Online Programs, for the
# door whose visits are counted:
#
#   Start-up Directory      /sbbs/xtrn/door           (the door's own directory)
#   Command Line            ../vs/synchronet.sh mark %# %n ./door %f
#   Clean-up Command Line   ../vs/synchronet.sh output %# %n
#   Native Executable       Yes
#   BBS Drop File Type      GAP  DOOR.SYS
#   Place Drop File In      Node Directory
#
# %# is the node number, %n the node directory with its final "/" and %f the drop file
# (Synchronet's command-line specifiers). Both command lines run in the start-up directory.
# The command line marks and then runs the door (everything after the node directory), in
# the directory it was started in; the clean-up command line runs after the door has ended.
#
# Synchronet's DOOR.SYS (xtrndat() in src/sbbs3/xtrn_sec.cpp): 52 lines ending in LF alone
# for a native door; line 1 COM0: for a local call, else COM<port>:; line 4 the node number;
# line 10 the user's alias (or real name); line 34 the data directory, e.g. /sbbs/data/.
# The door runs in its start-up directory, not in the node directory where DOOR.SYS is.
# So the corrected copy names the log directory on line 34, and the program runs in the
# node's work directory. The activity logs are taken to be in the node directory; set
# VS_LOG_DIR when the door writes them elsewhere (one directory may serve every node: the
# names ACTIVITY.nnn keep the nodes apart).
set -eu
. "$(dirname "$0")/vs-common.sh"
: "${VS_OUTPUT:=/sbbs/text/menu/vardel.ans}"

[ $# -ge 3 ] || vs_die "usage: $0 mark|output NODE NODEDIR [DOOR COMMAND...]"
mode=$1 node=$2 nodedir=$3
shift 3
work=$(vs_prepare "$node" "$(vs_with_sep "$nodedir")DOOR.SYS" "${VS_LOG_DIR:-$nodedir}") || work=
vs_session "$mode" "$work" "$@"
