# Shared settings for running programs under Wine; sourced by the harness.
# QLM_WINEPREFIX may be set by the caller; by default one prefix per checkout
# lives under build/.
qlm_top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export WINEPREFIX=${QLM_WINEPREFIX:-$qlm_top/build/wineprefix}
export WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
QLM_WINE=${QLM_WINE:-/usr/lib/wine/wine64}
[[ -x $QLM_WINE ]] || QLM_WINE=$(command -v wine64)

# Creates the prefix once (serialised with a lock, since CTest runs tests in
# parallel) and removes TMP and TEMP from its registry so that the Unix
# variables WINETMP and WINETEMP steer the temporary directory.
qlm_wine_prefix_ready() {
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [[ ! -f $WINEPREFIX/.qlm-ready ]]; then
      "$QLM_WINE" wineboot -i >/dev/null 2>&1 || true
      /usr/lib/wine/wineserver64 -w 2>/dev/null || wineserver -w 2>/dev/null || true
      "$QLM_WINE" reg delete 'HKCU\Environment' /v TMP /f >/dev/null 2>&1 || true
      "$QLM_WINE" reg delete 'HKCU\Environment' /v TEMP /f >/dev/null 2>&1 || true
      "$QLM_WINE" reg delete 'HKLM\System\CurrentControlSet\Control\Session Manager\Environment' /v TMP /f >/dev/null 2>&1 || true
      "$QLM_WINE" reg delete 'HKLM\System\CurrentControlSet\Control\Session Manager\Environment' /v TEMP /f >/dev/null 2>&1 || true
      /usr/lib/wine/wineserver64 -w 2>/dev/null || true
      touch "$WINEPREFIX/.qlm-ready"
    fi
  ) 9>"$WINEPREFIX.lock"
}
