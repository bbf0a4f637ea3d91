#!/bin/sh
# Runs a Windows program under Wine for the tests, in the suite's prefix:
#
#   wine_run.sh PREFIX WINE64 PROGRAM [ARGUMENTS...]
#
# Now and then Wine cannot start a process at all: it finds the fixed address of the shared
# user data taken ("failed to map the shared user data") and exits with status 1 before any
# Windows code has run. Such a start is made again, at most 3 times; anything the program
# itself did, or said, is passed on as it is. Wine's other messages stay off.
prefix=$1 wine64=$2
shift 2
export WINEPREFIX="$prefix" WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG="-all,err+virtual"
errors=$(mktemp /tmp/vswine.XXXXXX) || exit 125
trap 'rm -f "$errors"' EXIT
for attempt in 1 2 3; do
  "$wine64" "$@" 2>"$errors"
  status=$?
  if [ $status -eq 1 ] && grep -q 'failed to map the shared user data' "$errors"; then
    continue
  fi
  break
done
grep -v '^[0-9a-f]*:err:virtual:' "$errors" >&2
exit $status
