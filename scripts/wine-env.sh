# Shared set-up of the Windows checks; source it from scripts/wine-checks/*.sh.
# A private 32-bit Wine prefix lives under the build folder, so the checks
# never touch the user's own ~/.wine and leave nothing outside the build.
#
#   ODFLASH_BUILD_DIR   the build root (default: <repo>/build); the Windows
#                       build is $ODFLASH_BUILD_DIR/mingw, the native one
#                       $ODFLASH_BUILD_DIR/native.
#
# Every wine call goes through odflash_wine, which has a time-out, so a
# program that waits for a click it never gets cannot hang the test run.

odflash_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ODFLASH_BUILD_DIR="${ODFLASH_BUILD_DIR:-$odflash_root/build}"
odflash_mingw_dir="$ODFLASH_BUILD_DIR/mingw"
odflash_native_dir="$ODFLASH_BUILD_DIR/native"

export WINEPREFIX="${ODFLASH_WINEPREFIX:-$ODFLASH_BUILD_DIR/wine-prefix}"
export WINEARCH=win32
export WINEDEBUG=-all
# No Mono or Gecko installer dialogs when the prefix is created.
export WINEDLLOVERRIDES="mscoree,mshtml="

# odflash_wine <seconds> <program> [args...]: runs a Windows program.
odflash_wine() {
  local seconds="$1"; shift
  timeout -k 5 "$seconds" wine "$@"
}

# Creates the prefix on first use (about 20 seconds) and waits until its
# registry is written. Returns non-zero when Wine cannot set it up.
odflash_wine_prefix() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    timeout -k 5 180 wineboot -i >/dev/null 2>&1 || return 1
    timeout -k 5 60 wineserver -w >/dev/null 2>&1
  fi
  [ -f "$WINEPREFIX/system.reg" ]
}

# The version of Windows that the prefix reports: "win98" makes the version
# query answer platform 1 (Windows 95/98/Me); odflash_wine_default_version
# removes the setting, and Wine answers platform 2 (NT) again.
odflash_wine_set_version() {  # win98 | winxp | ...
  odflash_wine 60 reg add 'HKCU\Software\Wine' /v Version /d "$1" /f >/dev/null 2>&1
}
odflash_wine_default_version() {
  odflash_wine 60 reg delete 'HKCU\Software\Wine' /v Version /f >/dev/null 2>&1
  return 0  # nothing to delete is fine
}

# Stops this prefix's Wine server (only ours: it is found through
# WINEPREFIX), so that no process outlives the check.
odflash_wine_stop() {
  timeout -k 5 30 wineserver -k >/dev/null 2>&1
  return 0
}

# Result lines counted by scripts/test.sh.
odflash_pass() { echo "PASS $*"; }
odflash_fail() { echo "FAIL $*"; }
# odflash_check <name> <command...>: PASS when the command succeeds.
odflash_check() {
  local name="$1"; shift
  if "$@"; then odflash_pass "$name"; else odflash_fail "$name"; fi
}
