#!/usr/bin/env bash
# The device layer on the real Win32 bindings, under Wine:
#  - NT mode (Wine's default): platform 2, pass-through through the device
#    setup library loaded at run time; no CD-ROM here, so 0 devices;
#  - Windows 98 mode: platform 1, ASPI; Wine's own WNASPI32 has no SCSI
#    device here (it reports no adapter or does not load): 0 devices;
#  - Windows 98 mode with our test ASPI layer beside the probe: the layer is
#    loaded, its CD-ROM at adapter 0 target 3 is found and answers INQUIRY
#    from another thread through the request's event;
#  - Windows 98 mode with a layer that lacks SendASPI32Command: not used.
# The prefix goes back to NT mode at the end.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../wine-env.sh"

probes="$odflash_mingw_dir/tests-win32"
work="$ODFLASH_BUILD_DIR/wine-checks/device-probe"
trap 'odflash_wine_default_version; odflash_wine_stop' EXIT

for file in device_probe.exe aspi_layer_full.dll aspi_layer_partial.dll; do
  if [ ! -f "$probes/$file" ]; then
    odflash_fail "$file built"
    exit 0
  fi
done
if ! odflash_wine_prefix; then
  odflash_fail "Wine prefix created in $WINEPREFIX"
  exit 0
fi

# run_probe <label> <dir> [args...]: runs the probe in <dir>, keeps its lines.
output=""
run_probe() {
  local label="$1" dir="$2" status; shift 2
  output="$(cd "$dir" && odflash_wine 120 ./device_probe.exe "$@" 2>/dev/null | tr -d '\r')"
  status=$?
  echo "$output" | sed "s/^/   [$label] /"
  if [ "$status" -eq 0 ] && grep -q '^message-boxes ' <<<"$output"; then
    odflash_pass "[$label] probe ran to its end"
  else
    odflash_fail "[$label] probe ran to its end (status $status)"
  fi
}
# expect <label> <line>: the last run printed exactly this line.
expect() {
  if grep -qxF "$2" <<<"$output"; then
    odflash_pass "[$1] $2"
  else
    odflash_fail "[$1] $2"
  fi
}

rm -rf "$work"
mkdir -p "$work/plain" "$work/full" "$work/partial"
cp "$probes/device_probe.exe" "$work/plain/"
cp "$probes/device_probe.exe" "$work/full/"
cp "$probes/aspi_layer_full.dll" "$work/full/WNASPI32.DLL"
cp "$probes/device_probe.exe" "$work/partial/"
cp "$probes/aspi_layer_partial.dll" "$work/partial/WNASPI32.DLL"

odflash_wine_default_version
run_probe nt "$work/plain"
expect nt "platform 2"
expect nt "backend pass-through"
expect nt "devices 0"
expect nt "message-boxes 0"

if ! odflash_wine_set_version win98; then
  odflash_fail "prefix switched to Windows 98 mode"
  exit 0
fi

run_probe win98 "$work/plain"
expect win98 "platform 1"
expect win98 "backend aspi"
expect win98 "devices 0"
expect win98 "message-boxes 0"

# The layer beside the program instead of Wine's own.
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;wnaspi32=n"
run_probe win98-test-layer "$work/full" inquiry
expect win98-test-layer "platform 1"
expect win98-test-layer "backend aspi"
expect win98-test-layer "aspi-layer usable"
expect win98-test-layer "aspi-optional 1"
expect win98-test-layer "devices 1"
expect win98-test-layer "device 0 adapter 0 target 3 handle none"
expect win98-test-layer "inquiry 1 type 5 vendor ODFLTEST product PROBE DRIVE revision 1.00"
expect win98-test-layer "message-boxes 0"

run_probe win98-partial-layer "$work/partial"
expect win98-partial-layer "aspi-layer unusable"
expect win98-partial-layer "devices 0"
expect win98-partial-layer "message-boxes 0"

odflash_wine_default_version
run_probe nt-again "$work/plain"
expect nt-again "platform 2"
