#!/usr/bin/env bash
# Runs a Windows program under Wine (Debian's wine64) the way the tests need it:
#
#   scripts/wine_run.sh PROGRAM.exe [arguments]
#   scripts/wine_run.sh --start-server    # one server for a whole run of tests (./test.sh)
#   scripts/wine_run.sh --stop-server     # ends it, and every program still running in the prefix
#
# The Wine prefix is build/windows/wine (TRIMVEX_WINEPREFIX overrides), made on first use under a
# lock so that parallel tests do not race to create it; Wine's own messages are off; file names
# and arguments pass as UTF-8. Wine gives the program its profile's "LOCALAPPDATA" whatever the
# environment holds: a test that sets it runs the program through cmd (see the Windows tests).
#
# The server, and the services Wine starts beside the first program (services.exe, winedevice,
# rpcss, explorer's desktop and so on), inherit that program's descriptors and hold them until the
# server ends: a caller reading the program's output to its end would wait for the server too. So
# they are always started here with their standard streams on /dev/null, by a program of their
# own, before the program asked for. Between --start-server and --stop-server they stay; without
# them a server started here stays 30 seconds after the last program.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
export WINEPREFIX="${TRIMVEX_WINEPREFIX:-$here/build/windows/wine}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer prompts on first start
# Unix names and arguments are read in the locale's character set.
case "${LC_ALL:-${LC_CTYPE:-${LANG:-}}}" in
  *UTF-8* | *utf8*) ;;
  *) export LC_ALL=C.UTF-8 ;;
esac

# Makes the prefix if it is not there and, if no server is running for it, starts one kept $1
# seconds after the last program, with its services. What they start must not inherit the lock
# either: they would hold it for as long as they run.
start_server() {
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.trimvex-ready" ]; then
      "$wine" wineboot --init </dev/null >/dev/null 2>&1 9>&- || true
      "$wineserver" -w </dev/null >/dev/null 2>&1 9>&- || true
      touch "$WINEPREFIX/.trimvex-ready"
    fi
    # wineserver -p exits at once with a failure when a server is already running for the prefix.
    if "$wineserver" "-p$1" </dev/null >/dev/null 2>&1 9>&-; then
      # cmd brings up everything a console program's start may bring up (the desktop included).
      "$wine" cmd /c exit </dev/null >/dev/null 2>&1 9>&- || true
    fi
  ) 9>"$WINEPREFIX.lock"
}

case "${1:-}" in
  --start-server)
    # Kept an hour after the last program at most, should the run end without stopping it.
    start_server 3600
    exit 0
    ;;
  --stop-server)
    "$wineserver" -k </dev/null >/dev/null 2>&1 || true
    exit 0
    ;;
esac
start_server 30
exec "$wine" "$@"
