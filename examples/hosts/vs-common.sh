# Shared by the host wrappers in this folder; source it, do not run it.
# POSIX sh. Settings come from the sysop's settings file vs.conf beside the wrappers (shell
# assignments, e.g. VS_OUTPUT=/sbbs/text/menu/vardel.ans; VS_CONF names another file), which
# no install or upgrade writes; a setting in the wrapper's environment wins over the file's:
#
#   VS_DIR      the program directory: VS88 (or VS286/VS386), VS.HST, VSMARKER.nnn and
#               VSFORMAT.nnn live there, shared by every node (default: this folder)
#   VS_EXE      which of the three programs to run (default VS88)
#   VS_OUTPUT   the display file the BBS shows its callers, as a host path
#   VS_WORK     where the per-node work directories go (default $VS_DIR/work)
#   VS_LOG_DIR  the directory of the activity logs ACTIVITY.nnn (each wrapper has a default)
#
# The program reads DOOR.SYS from its current directory and opens the activity log as
# line 34 of DOOR.SYS + "ACTIVITY." + the node number, with no separator put in between.
# No host of today writes a DOOR.SYS that fits that on Linux as it comes, so every wrapper
# writes a corrected copy into a work directory of its own node and runs the program there.

# The settings file, read before the wrapper's defaults; the environment is put back over it.
: "${VS_CONF:=$(dirname "$0")/vs.conf}"
if [ -r "$VS_CONF" ]; then
  vs_environment=$(export -p)
  . "$VS_CONF"
  eval "$vs_environment"
  unset vs_environment
fi

: "${VS_DIR:=$(cd "$(dirname "$0")" && pwd)}"
: "${VS_EXE:=VS88}"
: "${VS_WORK:=$VS_DIR/work}"

vs_warn() {
  printf '%s: %s\n' "${0##*/}" "$*" >&2
}

vs_die() {
  vs_warn "$@"
  exit 2
}

# vs_with_sep DIR [SEP]: DIR with one final separator ("/" unless SEP is given).
vs_with_sep() {
  case $1 in
    */ | *\\) printf '%s' "$1" ;;
    *) printf '%s%s' "$1" "${2:-/}" ;;
  esac
}

# vs_dos_name PATH: a host path as the program's /O switch must carry it. The command line
# is split at every "/", so the directories are separated by "\" instead; the program maps
# them back and finds each part without regard to case.
vs_dos_name() {
  printf '%s' "$1" | tr '/' '\\'
}

# vs_fix_door_sys SRC DEST LOGDIR [NODE]: writes DEST from the host's SRC, changed in what the
# program needs and nothing else: every line ends in CR LF (the DOS build reads nothing else),
# there are at least 34 lines (a short file is padded with empty lines), line 34 is LOGDIR
# (which must end in its separator), and an empty line 4 gets NODE. Lines beyond 34 are kept.
vs_fix_door_sys() {
  [ -r "$1" ] || vs_die "no drop file $1"
  # The values go through the environment: awk -v would take the "\" of DOS names as escapes.
  VS_AWK_LOGDIR=$3 VS_AWK_NODE=${4:-} awk '
    { sub(/\r$/, ""); line[NR] = $0 }
    END {
      n = NR < 34 ? 34 : NR
      for (i = 1; i <= n; i++) {
        text = (i in line) ? line[i] : ""
        if (i == 34) text = ENVIRON["VS_AWK_LOGDIR"]
        if (i == 4 && text == "") text = ENVIRON["VS_AWK_NODE"]
        printf "%s\r\n", text
      }
    }' "$1" > "$2.tmp" && mv "$2.tmp" "$2"
}

# vs_node_work NODE: creates and prints the node's work directory.
vs_node_work() {
  work=$VS_WORK/node$1
  mkdir -p "$work" || vs_die "cannot create $work"
  printf '%s' "$work"
}

# vs_prepare NODE SRC LOGDIR: the corrected DOOR.SYS in the node's work directory; prints
# that directory. Call it as work=$(vs_prepare ...) || work= : with an empty work directory
# vs_session still runs the door and leaves the program out, since the statistics must
# never cost a caller the door. The log directory and its ACTIVITY.nnn name must stay within the
# program's 64-byte names.
vs_prepare() {
  logdir=$(vs_with_sep "$3")
  [ ${#logdir} -le 52 ] || vs_die "log directory $logdir is longer than 52 bytes"
  work=$(vs_node_work "$1") || exit 2
  vs_fix_door_sys "$2" "$work/DOOR.SYS" "$logdir" "$1" || exit 2
  printf '%s' "$work"
}

# vs_entry DIR NAME: the name of the entry of DIR that the program would take for NAME: NAME
# itself when it exists, else the first (in byte order) that is equal without regard to case;
# nothing when there is none.
vs_entry() {
  [ -e "$1/$2" ] && { printf '%s' "$2"; return 0; }
  [ -d "$1" ] || return 0
  # The name goes through the environment: awk -v would take a "\" in it as an escape.
  (cd "$1" && LC_ALL=C ls -a) | VS_AWK_NAME=$2 LC_ALL=C awk '
    BEGIN { want = toupper(ENVIRON["VS_AWK_NAME"]) }
    toupper($0) == want { print; exit }'
}

# vs_create_missing PATH: an empty file PATH, made only when its directory exists and holds
# nothing the program would take for it, whatever the case.
vs_create_missing() {
  dir=$(dirname "$1") name=$(basename "$1")
  [ -d "$dir" ] || { vs_warn "no directory $dir for $name"; return 0; }
  [ -n "$(vs_entry "$dir" "$name")" ] || : > "$1" || vs_warn "cannot create $1"
}

# vs_log_of WORK: the activity log that the program reads for the corrected DOOR.SYS in WORK:
# line 34 + "ACTIVITY." + the last three characters of "000" + line 4 (both trimmed).
vs_log_of() {
  awk '
    function trim(text) { sub(/^ +/, "", text); sub(/ +$/, "", text); return text }
    { sub(/\r$/, "") }
    NR == 4 { node = substr("000" trim($0), length(trim($0)) + 1) }
    NR == 34 { print trim($0) "ACTIVITY." node; exit }' "$1/DOOR.SYS"
}

# vs_run WORK ARGS...: the program, in the work directory (nothing when WORK is empty).
vs_run() {
  [ -n "$1" ] || return 0
  (cd "$1" && shift && "$VS_DIR/$VS_EXE" "$@")
}

# A log that is missing at /MARK is recorded as missing, and nothing of the visit is counted
# even when the door creates the log meanwhile; so a new node's log is created (empty) first.
vs_mark() {
  [ -z "$1" ] || vs_create_missing "$(vs_log_of "$1")"
  vs_run "$1" /MARK
}

# The history update is locked (/S): the nodes of one BBS on this host, native or dosemu2,
# may finish at the same moment, and under the lock each adds its visit to what is stored.
# /O carries the name upper-cased, and a display file that does not exist is created under
# that name (VARDEL.ANS); an existing one is found whatever its case. So a missing display
# file is first created (empty) under the name the BBS shows.
vs_output() {
  [ -n "${VS_OUTPUT:-}" ] || { vs_warn "VS_OUTPUT is not set"; return 0; }
  [ -z "$1" ] || vs_create_missing "$VS_OUTPUT"
  vs_run "$1" "/O$(vs_dos_name "$VS_OUTPUT")" /S
}

# vs_session MODE WORK [DOOR...]: mark, output, or the whole visit around the door
# (mark, door, output) for hosts that run nothing after a door. Exits with the door's code.
vs_session() {
  mode=$1 work=$2
  shift 2
  case $mode in
    mark) vs_mark "$work"; [ $# -eq 0 ] || exec "$@" ;;
    output) vs_output "$work" ;;
    door)
      vs_mark "$work"
      status=0
      [ $# -eq 0 ] || "$@" || status=$?
      vs_output "$work"
      return $status ;;
    *) vs_die "unknown mode $mode (mark, output or door)" ;;
  esac
}

# vs_check_door_sys FILE [LOGDIR]: for a DOOR.SYS that a DOS BBS writes inside its emulator,
# where no host-side script can change it before the door runs: says what the program would
# trip over, and returns 1 if anything. (An unterminated last line is fine; the program reads it.) LOGDIR, when given, is the DOS directory that line 34
# must name (compared without regard to case, as DOS does).
vs_check_door_sys() {
  [ -r "$1" ] || { printf '%s: missing\n' "$1"; return 1; }
  # awk cannot tell a last line ended by LF from one without an end: the last byte says.
  ends_in_lf=0
  [ "$(tail -c 1 "$1" | od -An -c | tr -d ' ')" = '\n' ] && ends_in_lf=1
  VS_AWK_WANT=${2:-} VS_AWK_LAST_LF=$ends_in_lf awk '
    BEGIN { bad = 0; want = ENVIRON["VS_AWK_WANT"] }
    { if (NR > 1 && !cr) lf++; cr = sub(/\r$/, ""); line[NR] = $0 }
    END {
      if (NR > 0 && !cr && ENVIRON["VS_AWK_LAST_LF"] == 1) lf++
      if (lf > 0) {
        print FILENAME ": " lf (lf == 1 ? " line ends" : " lines end") \
          " in LF alone; the DOS program needs CR LF"
        bad = 1
      }
      if (NR < 34) { print FILENAME ": only " NR " lines; line 34 (the log directory) is missing"; bad = 1 }
      else if (line[34] !~ /[\\\/]$/) { print FILENAME ": line 34 \"" line[34] "\" does not end in \\"; bad = 1 }
      else if (want != "" && toupper(line[34]) != toupper(want)) {
        print FILENAME ": line 34 is \"" line[34] "\", not the log directory " want; bad = 1 }
      exit bad
    }' "$1"
}
