#!/bin/sh
# Synchronet, DOS door under DOSEMU: the host-side half. Synchronet starts DOSEMU with the
# "cmd" of a dosemu.ini in the door's start-up directory, if there is one, else of
# exec/dosemu.ini (src/sbbs3/xtrn.cpp); the copy here puts this script in front of that
# command line, so it runs on Linux after Synchronet has written DOOR.SYS and before DOS
# starts. It writes the corrected DOOR.SYS and then runs the rest of its arguments
# (DOSEMU itself). SYNCVS.BAT is the DOS half.
#
# Synchronet's DOOR.SYS for a DOS door (xtrndat() in src/sbbs3/xtrn_sec.cpp): 52 lines
# ending in CR LF, in the node directory, which DOSEMU shows as drive D:; line 1 COM0:
# for a local call, else COM<port>:; line 4 the node number; line 10 the alias; line 34
# the data directory as DOS sees it, G:\ (the DOSEMU_* drive letters in
# src/sbbs3/sbbsdefs.h). The door itself starts in E:\<its directory>. The corrected copy
# goes to the node directory's VSWORK folder (D:\VSWORK), with the log directory as DOS
# sees it on line 34: VS_DOS_LOG_DIR, by default D:\ (the node directory).
set -eu
. "$(dirname "$0")/vs-common.sh"

[ $# -ge 2 ] || vs_die "usage: $0 NODEDIR NODE [DOSEMU COMMAND...]"
nodedir=$(vs_with_sep "$1") node=$2
shift 2
VS_WORK=${nodedir}VSWORK
mkdir -p "$VS_WORK" || vs_die "cannot create $VS_WORK"
vs_fix_door_sys "${nodedir}DOOR.SYS" "$VS_WORK/DOOR.SYS" \
  "$(vs_with_sep "${VS_DOS_LOG_DIR:-D:\\}" '\')" "$node"
[ $# -eq 0 ] || exec "$@"
