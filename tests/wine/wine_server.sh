#!/bin/sh
# The Wine server of the Windows tests: "start" makes the prefix (the first time only; it takes
# seconds) and starts one persistent server and Wine's services (with the wine64 given third) for the whole suite, so that each Wine process
# starts in milliseconds; "stop" ends that server. The prefix is the build directory's.
set -eu
prefix=$1
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
case $2 in
  start)
    mkdir -p "$(dirname "$prefix")"
    if [ ! -f "$prefix/system.reg" ]; then
      timeout 150 wineboot -i >/dev/null 2>&1
      timeout 60 wineserver -w </dev/null >/dev/null 2>&1
    fi
    # Its own output away from the suite's: ctest waits until every holder of its pipes is gone.
    # (A server still running from an earlier suite answers that it runs: it will do.)
    wineserver -p </dev/null >/dev/null 2>&1 || true
    # The first program of a session starts Wine's own services, which stay for the session:
    # started here, they hold none of a test's pipes open after its program has ended.
    timeout 60 "$3" cmd.exe /c exit </dev/null >/dev/null 2>&1
    # And the session's first moments, while its services come up, pass before any test:
    # several programs at once, as the tests start them.
    for round in 1 2; do
      for process in 1 2 3 4 5 6 7 8; do
        timeout 60 "$3" cmd.exe /c exit </dev/null >/dev/null 2>&1 &
      done
      wait
    done
    ;;
  stop)
    timeout 30 wineserver -k || true
    ;;
esac
