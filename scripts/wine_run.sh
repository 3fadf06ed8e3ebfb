#!/usr/bin/env bash
# Runs a Windows program under Wine (Debian's wine64) the way the tests need it:
#
#   scripts/wine_run.sh PROGRAM.exe [arguments]
#
# The Wine prefix is build/windows/wine (TRIMVEX_WINEPREFIX overrides), made on first use under a
# lock so that parallel tests do not race to create it; Wine's own messages are off; file names
# and arguments pass as UTF-8. Wine gives the program its profile's "LOCALAPPDATA" whatever the
# environment holds: a test that sets it runs the program through cmd (see the Windows tests).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
wine=/usr/lib/wine/wine64
export WINEPREFIX="${TRIMVEX_WINEPREFIX:-$here/build/windows/wine}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer prompts on first start
# Unix names and arguments are read in the locale's character set.
case "${LC_ALL:-${LC_CTYPE:-${LANG:-}}}" in
  *UTF-8* | *utf8*) ;;
  *) export LC_ALL=C.UTF-8 ;;
esac
if [ ! -f "$WINEPREFIX/.trimvex-ready" ]; then
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.trimvex-ready" ]; then
      "$wine" wineboot --init >/dev/null 2>&1 || true
      /usr/lib/wine/wineserver -w 2>/dev/null || true
      touch "$WINEPREFIX/.trimvex-ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi
# A server that stays a while between programs makes each start take a second instead of ten.
/usr/lib/wine/wineserver -p30 2>/dev/null || true
exec "$wine" "$@"
