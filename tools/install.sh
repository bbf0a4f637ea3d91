#!/bin/sh
# Installs the programs from the unpacked release (the directory this script is in) into a
# program directory, for a first install and for an upgrade alike:
#
#   ./install.sh [--user NAME] DIR
#
# The programs, the host wrappers, the README and the other documents are put in place (a
# newer version replaces an older one; a program that a node is running at that moment goes on
# running the old one). What is the sysop's is never replaced: a display format VSFORMAT.nnn
# already there (in any case), the history VS.HST, the markers VSMARKER.nnn, the settings file
# vs.conf. A sample format is only added where there is none of its number. --user gives the
# program directory and everything in it to the BBS's user (who must write VS.HST and the
# markers there); it needs root. Nothing is removed.
set -eu

usage() {
  echo "usage: $0 [--user NAME] DIR" >&2
  exit 2
}

user=
while [ $# -gt 0 ]; do
  case $1 in
    --user) [ $# -ge 2 ] || usage; user=$2; shift 2 ;;
    --user=*) user=${1#--user=}; shift ;;
    -*) usage ;;
    *) break ;;
  esac
done
[ $# -eq 1 ] || usage
dir=$1
from=$(cd "$(dirname "$0")" && pwd)

mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
if [ "$dir" = "$from" ]; then
  echo "$0: $dir is where the release is; name the program directory" >&2
  exit 2
fi
[ -z "$user" ] || id -u "$user" >/dev/null 2>&1 || { echo "$0: no user $user" >&2; exit 2; }

# A file of ours is written beside its place and renamed over it: a node that runs a program
# meanwhile keeps the old one, and no one ever sees half a file.
put() {
  cp -p "$from/$1" "$dir/$1.new" && mv -f "$dir/$1.new" "$dir/$1"
}

# Whether DIR holds an entry whose name equals NAME without regard to case (the programs find
# their formats so).
present() {
  want=$(printf '%s' "$1" | tr '[:lower:]' '[:upper:]')
  for entry in "$dir"/* "$dir"/.[!.]*; do
    [ -e "$entry" ] || continue
    [ "$(basename "$entry" | tr '[:lower:]' '[:upper:]')" = "$want" ] && return 0
  done
  return 1
}

for name in VS88 VS286 VS386 VSCHECK README.md LICENSE CHANGES install.sh; do
  [ ! -e "$from/$name" ] || put "$name"
done
# The host wrappers and their DOS halves (the sysop's settings are in vs.conf, not in them).
for file in "$from"/*.sh "$from"/*.BAT "$from"/*.ini; do
  [ -e "$file" ] || continue
  name=$(basename "$file")
  [ "$name" = install.sh ] || put "$name"
done
if [ -d "$from/docs" ]; then
  mkdir -p "$dir/docs"
  for file in "$from"/docs/*; do
    [ -f "$file" ] && put "docs/$(basename "$file")"
  done
fi
for file in "$from"/VSFORMAT.*; do
  [ -e "$file" ] || continue
  name=$(basename "$file")
  if present "$name"; then
    echo "kept: $name (already there)"
  else
    cp -p "$file" "$dir/$name"
  fi
done

if [ -n "$user" ]; then
  chown -R "$user:" "$dir"
  echo "$dir and its files now belong to $user"
fi
echo "installed in $dir; check it as the BBS's user with $dir/VSCHECK"
