#!/bin/sh
# WWIV 5 on Linux. In the chain's command line (wwivconfig > Chains):
#
#   /wwiv/vs/wwiv.sh door %N %R /wwiv/chains/door/door %R
#
# %N is the instance (node) number and %R the full name of door.sys (bbs/stuffin.cpp).
# This script runs the whole visit: mark, the door (everything after %R), then the normal run.
#
# WWIV's door.sys (CreateDoorSysDropFile in bbs/dropfile.cpp): 52 lines, lower-case name,
# in the instance's temporary directory; written through TextFile::Write, which on Linux
# puts nothing before the LF (core/textfile.cpp), so the lines end in LF alone; line 1 COM0
# for a local session, else COM<port> (no colon: the port digit is still the 4th character);
# line 4 the instance number; line 10 the user's real name; line 34 the gfiles directory as
# the configuration holds it, which need not end in "/". The corrected copy names the log
# directory, with its "/", on line 34 (default /wwiv/logs/; not the temporary directory,
# which WWIV empties).
set -eu
. "$(dirname "$0")/vs-common.sh"
: "${VS_OUTPUT:=/wwiv/gfiles/vardel.ans}"

[ $# -ge 3 ] || vs_die "usage: $0 mark|output|door NODE DOORSYS [DOOR COMMAND...]"
mode=$1 node=$2 doorsys=$3
shift 3
work=$(vs_prepare "$node" "$doorsys" "${VS_LOG_DIR:-/wwiv/logs/}") || work=
vs_session "$mode" "$work" "$@"
