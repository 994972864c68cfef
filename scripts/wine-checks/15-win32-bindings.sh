#!/usr/bin/env bash
# The Win32 bindings on a real Win32 system (Wine): events, timed waits,
# sleep and the widened tick clock; positioned reads of a file and of the
# running executable; the device-setup library loaded at run time, device
# opening, the pass-through ioctl's failure and the system's error texts.
# The probes print their own PASS/FAIL lines; the kernel probe runs in both
# the NT and the Windows 98 mode of the prefix.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../wine-env.sh"

probes="$odflash_mingw_dir/tests-win32"
trap 'odflash_wine_default_version; odflash_wine_stop' EXIT

if ! odflash_wine_prefix; then
  odflash_fail "Wine prefix created in $WINEPREFIX"
  exit 0
fi

run_probe() {  # label, exe
  local label="$1" exe="$2" out status
  if [ ! -f "$probes/$exe" ]; then
    odflash_fail "$exe built"
    return
  fi
  out="$(cd "$probes" && odflash_wine 120 "./$exe" 2>&1)"
  status=$?
  sed "s/^\(PASS\|FAIL\) /\1 [$label] /" <<<"$out" | tr -d '\r'
  if [ "$status" -eq 0 ] && grep -q '^PASS' <<<"$out"; then
    odflash_pass "[$label] $exe ends with success"
  else
    odflash_fail "[$label] $exe ends with success (status $status)"
  fi
}

odflash_wine_default_version
run_probe nt kernel_probe.exe
run_probe nt file_probe.exe
run_probe nt passthrough_probe.exe
if odflash_wine_set_version win98; then
  run_probe win98 kernel_probe.exe
else
  odflash_fail "prefix switched to Windows 98 mode"
fi
