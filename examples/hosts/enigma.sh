#!/bin/sh
# ENiGMA½. A menu entry with the abracadabra module
# (docs/_docs/modding/local-doors-abracadabra.md):
#
#   doorVardel: {
#       module: abracadabra
#       config: {
#           name: Vardel
#           dropFileType: DOOR
#           cmd: /enigma/doors/vs/enigma.sh
#           args: [ "door", "{node}", "{dropFileDir}", "/enigma/doors/door/door", "{dropFilePath}" ]
#           io: stdio
#       }
#   }
#
# {node} is the node number, {dropFileDir} the node's drop file directory, e.g.
# /enigma/drop/node1/. abracadabra has a command to run before the door (preCmd) but none
# after it, so this script runs the whole visit: mark, the door, then the normal run.
#
# ENiGMA½'s DOOR.SYS (getDoorSysBuffer in core/dropfile.js): 52 lines ending in CR LF, in
# <paths.dropFiles>/node<N>/; line 1 always COM1: (every call counts as remote); line 4
# the node number; line 10 the user's real name; line 34 the fixed text X:\GEN\. The
# corrected copy names the log directory on line 34 instead (default /enigma/logs/).
set -eu
. "$(dirname "$0")/vs-common.sh"
: "${VS_OUTPUT:=/enigma/art/general/vardel.ans}"

[ $# -ge 3 ] || vs_die "usage: $0 mark|output|door NODE DROPFILEDIR [DOOR COMMAND...]"
mode=$1 node=$2 dropdir=$3
shift 3
work=$(vs_prepare "$node" "$(vs_with_sep "$dropdir")DOOR.SYS" "${VS_LOG_DIR:-/enigma/logs/}") || work=
vs_session "$mode" "$work" "$@"
