#!/bin/sh
# Writes a DOOR.SYS as a given BBS host writes it, for the host wrapper tests.
#
#   make_door_sys.sh FORMAT FILE NODE local|remote NAME [LINE33 [LINE34]]
#
# The formats follow the hosts' own writers (see the README's host section for the
# sources): the number of lines, the line ends, line 1 (the port: COM0 is a local call),
# line 4 (the node), line 10 (the caller) and lines 33 and 34 (the directories). The other
# lines hold plausible values of the 52-line GAP layout; the program skips them.
#
#   synchronet      52 lines, LF; COMn: / COM0:; 33 node dir, 34 data dir (native door)
#   synchronet-dos  52 lines, CR LF; 33 D:\, 34 G:\ (the DOSEMU drives)
#   mystic          52 lines, LF; COM1: / COM0:; 33 data path, 34 message path
#   enigma          52 lines, CR LF; always COM1:; 33 X:\MAIN\, 34 X:\GEN\
#   wwiv            52 lines, LF; COM1 / COM0 (no colon); 33 data dir, 34 gfiles dir
#   gap52           52 lines, CR LF: a DOS BBS's DOOR.SYS
#   gap31           31 lines, CR LF: the original 31-line DOOR.SYS
#   gap52-lf        52 lines, LF alone
set -eu
[ $# -ge 5 ] || { echo "usage: $0 FORMAT FILE NODE local|remote NAME [LINE33 [LINE34]]" >&2; exit 2; }
format=$1 file=$2 node=$3 where=$4 name=$5
line33=${6:-C:\\BBS\\MAIN\\} line34=${7:-C:\\BBS\\GEN\\}
lines=52 eol=crlf port=1 colon=:
case $format in
  synchronet) eol=lf ;;
  synchronet-dos) line33='D:\' line34='G:\' ;;
  mystic) eol=lf ;;
  enigma) line33='X:\MAIN\' line34='X:\GEN\' where=remote ;;
  wwiv) eol=lf colon= ;;
  gap52) ;;
  gap31) lines=31 ;;
  gap52-lf) eol=lf ;;
  *) echo "unknown format $format" >&2; exit 2 ;;
esac
[ "$where" = local ] && port=0

# Through the environment: awk -v would take the "\" of DOS names as escapes.
L33=$line33 L34=$line34 NAME=$name awk -v lines="$lines" -v eol="$eol" -v com="COM$port$colon" \
    -v node="$node" '
  BEGIN {
    name = ENVIRON["NAME"]; l33 = ENVIRON["L33"]; l34 = ENVIRON["L34"]
    split("x|19200|8|x|19200|Y|N|Y|Y|x|Anytown|555-0100|555-0100|SECRET|30|12|12/24/26|" \
          "3600|60|GR|24|N|A|1|12/31/99|7|Z|3|5|0|9999|01/01/70|x|x|Sysop|Alias|00:05|Y|" \
          "N|Y|7|0|12/24/26|10:00|09:00|999|0|10|20|None|0|4", v, "|")
    v[1] = com; v[4] = node; v[10] = name; v[33] = l33; v[34] = l34
    for (i = 1; i <= lines; i++) printf "%s%s", v[i], (eol == "lf" ? "\n" : "\r\n")
  }' > "$file"
