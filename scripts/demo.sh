#!/usr/bin/env bash
# The main job on its embedded default: the real odflash.exe, carrying a demo
# firmware image, updates a simulated drive.
#
# Builds everything, packages a demo image for a virtual drive, and runs the
# program under Wine on each of its two roads to the drive:
#   aspi         Wine set to report Windows 98, so the program talks ASPI, to
#                our simulated ASPI layer beside it;
#   passthrough  Wine in its default NT mode, so the program finds the drive
#                as a CD-ROM device and talks to it through Wine's own SCSI
#                pass-through, which our preload library answers on the same
#                kind of virtual drive (the road of every Windows 2000 to 11
#                machine).
# Each road has its own drive at the old firmware. With a display, you click
# through the dialogs yourself; without one (or with
# ODFLASH_DEMO_HEADLESS=1) the demo runs on a virtual display, answers the
# dialogs itself, prints what happened step by step and keeps a screenshot
# of each dialog in demo-output/screenshots/ (aspi-*.png, passthrough-*.png).
# On each road a second run of the program then shows the drive at its new
# firmware version.
#
#   bash scripts/demo.sh
#
# Environment: ODFLASH_BUILD_DIR (default build/), ODFLASH_DEMO_DIR (default
# demo-output/), ODFLASH_DEMO_HEADLESS=1 to answer the dialogs automatically
# even when a display is present.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export ODFLASH_BUILD_DIR="${ODFLASH_BUILD_DIR:-$root/build}"
demo="${ODFLASH_DEMO_DIR:-$root/demo-output}"
jobs="$(nproc 2>/dev/null || echo 2)"

# The drive and the image of the demo.
model="ODFLASH-01"    # 10 characters, as the drive reports its model
old_version="1.00"
new_version="2.00"
image_size=65536

say() { printf '%s\n' "$*"; }

if [ "${1:-}" != "--answer-dialogs" ]; then
  bash "$root/scripts/install-deps.sh"

  say "== building (native tools, Windows program, simulated ASPI layer and pass-through host, UI robot)"
  mkdir -p "$ODFLASH_BUILD_DIR"
  cmake -S "$root" -B "$ODFLASH_BUILD_DIR/native" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$ODFLASH_BUILD_DIR/native" -j "$jobs" \
    --target odflash-pack odflash-sim-cdroms odflash_sim_passthrough32 >/dev/null
  cmake -S "$root" -B "$ODFLASH_BUILD_DIR/mingw" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" >/dev/null
  cmake --build "$ODFLASH_BUILD_DIR/mingw" -j "$jobs" --target odflash sim_wnaspi32 ui-robot >/dev/null

  pack="$ODFLASH_BUILD_DIR/native/tools/odflash-pack"
  rm -rf "$demo"
  mkdir -p "$demo/aspi" "$demo/passthrough" "$demo/screenshots"

  say "== packaging a demo image for drive model \"$model\", firmware $new_version"
  # A plain image: a byte pattern with the version record at offset 80
  # (two unused bytes, then the 10-character model and the 4-character
  # version).
  image="$demo/demo-firmware.bin"
  head -c "$image_size" /dev/zero | tr '\0' '\132' >"$image"
  printf '\0\0%s%s' "$model" "$new_version" | dd of="$image" bs=1 seek=80 conv=notrunc status=none
  "$pack" create -o "$demo/aspi/odflash.exe" "$ODFLASH_BUILD_DIR/mingw/app/odflash.exe" "$image"
  "$pack" list "$demo/aspi/odflash.exe" | sed 's/^/   /'
  cp "$demo/aspi/odflash.exe" "$demo/passthrough/"

  say "== describing the simulated drive (firmware $old_version), one for each road"
  for road in aspi passthrough; do
    cat >"$demo/$road/odflash-drives.txt" <<EOF
# The demo machine: one adapter with one CD-RW drive at target 1.
aspi present=yes adapters=1
adapter index=0 name="ODFLASH SIM"
drive adapter=0 target=1 vendor="ODFLASH" product="Virtual CD-RW" revision="1.00" model="$model" version="$old_version" latency_us=200
EOF
  done
  sed 's/^/   /' "$demo/aspi/odflash-drives.txt"
  cp "$ODFLASH_BUILD_DIR/mingw/sim/aspi_dll/WNASPI32.DLL" "$demo/aspi/"
  cp "$ODFLASH_BUILD_DIR/mingw/tools/ui-robot/ui-robot.exe" "$demo/"

  if [ -n "${DISPLAY:-}" ] && [ -z "${ODFLASH_DEMO_HEADLESS:-}" ]; then
    export ODFLASH_DEMO_INTERACTIVE=1
    exec bash "${BASH_SOURCE[0]}" --answer-dialogs
  fi
  say "== no display: running on a virtual display and answering the dialogs"
  exec xvfb-run -a -s "-screen 0 1024x768x24" bash "${BASH_SOURCE[0]}" --answer-dialogs
fi

# ---- on a display from here on -------------------------------------------
source "$root/scripts/wine-env.sh"
export WINEPREFIX="$ODFLASH_BUILD_DIR/demo-wine-prefix"
source "$root/scripts/e2e/passthrough-host.sh"
shots="$demo/screenshots"
robot_exe="$demo/ui-robot.exe"
trap 'host_road_clear >/dev/null 2>&1; odflash_wine_stop' EXIT

say "== preparing Wine (a private prefix)"
odflash_wine_prefix || { say "Wine could not set up $WINEPREFIX"; exit 1; }
# One Wine session for the whole demo, warmed up before the first window is
# looked for. With no window manager on a virtual display, Wine draws the
# frames and captions itself (so the screenshots show them) and does not wait
# for a manager to acknowledge each window that closes.
timeout -k 5 30 wineserver -p 600 >/dev/null 2>&1 || true
# On a real display the desktop's own window manager does both.
for key in Decorated Managed; do
  if [ -z "${ODFLASH_DEMO_INTERACTIVE:-}" ]; then
    odflash_wine 60 reg add 'HKCU\Software\Wine\X11 Driver' /v "$key" /d N /f >/dev/null 2>&1
  else
    odflash_wine 60 reg delete 'HKCU\Software\Wine\X11 Driver' /v "$key" /f >/dev/null 2>&1 || true
  fi
done
# The dialogs are set in Verdana, which Wine lacks; in Wine's narrower
# stand-in the progress window's warning line is drawn clipped. DejaVu Sans,
# close to Verdana's widths (else Tahoma), stands in, so that the window
# looks as it does on Windows.
odflash_wine 60 reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Verdana /t REG_MULTI_SZ \
  /d 'DejaVu Sans\0Tahoma' /f >/dev/null 2>&1 || true
odflash_wine 60 "$robot_exe" windows >/dev/null 2>&1 || true

# take_road ROAD: the Windows version that takes this road, and its simulated host
# for the road's drive ($run).
take_road() {
  road="$1"
  run="$demo/$1"
  if [ "$road" = aspi ]; then
    odflash_wine_set_version win98
  else
    odflash_wine_default_version
  fi
  host_road_prepare "$road" "$run" || { say "the $road host could not be prepared"; exit 1; }
}
shot() {  # name
  import -window root "$shots/$road-$1.png" 2>/dev/null && say "   screenshot: $shots/$road-$1.png"
}
robot() {  # commands on standard input; prints what the robot saw
  odflash_wine 180 "$robot_exe" -f - 2>/dev/null | tr -d '\r' | sed 's/^/   robot: /'
  return "${PIPESTATUS[0]}"
}
# program TIMEOUT: odflash.exe of the current road, in the foreground.
program() {
  local variables
  mapfile -t variables < <(host_road_env "$road" "$run")
  # The preload library is 32-bit, as the program's Wine process is; the
  # 64-bit launcher that starts it sees the variable too, declines the
  # library and says so on standard error. That note is dropped here.
  (cd "$run" && env "${variables[@]}" timeout -k 5 "$1" wine ./odflash.exe) 2> >(grep -v 'wrong ELF class' >&2)
}
start_program() {
  program 600 &
  program_pid=$!
}
caption="CD-ROM/RW Firmware Update"
describe_road() {
  if [ "$road" = aspi ]; then
    say "== the ASPI road: Wine reports Windows 98, odflash.exe loads our WNASPI32.DLL beside it"
  else
    say "== the pass-through road: Wine in NT mode, odflash.exe finds the drive as a CD-ROM device"
    say "   and sends its commands through Wine's SCSI pass-through"
  fi
}

if [ -n "${ODFLASH_DEMO_INTERACTIVE:-}" ]; then
  for next in aspi passthrough; do
    take_road "$next"
    describe_road
    say "== first run: the program is yours now. Choose the drive, answer Yes twice, then NO at the end."
    program 3600 || true
    say "== second run: the selection dialog now shows firmware $new_version as the drive's current one. Close it with No."
    program 3600 || true
  done
  exit 0
fi

status=0
for next in aspi passthrough; do
take_road "$next"
describe_road
say "== first run: odflash.exe finds the drive and offers firmware $new_version"
start_program
robot <<EOF || status=1
wait-dialog "$caption" 120
combo 1000
text 1026
text 1025
text 1028
EOF
shot 01-selection-dialog
say "-- Yes in the selection dialog"
robot <<EOF || status=1
wait-dialog "$caption" 30
click 1
wait-box "Are you sure" 20
text 65535
EOF
shot 02-confirmation
say "-- Yes to the confirmation: the update runs"
robot <<EOF || status=1
wait-box "Are you sure" 30
click 6
wait-dialog-with 1040 30
text 1040
bar 1033
EOF
shot 03-progress-window
robot <<EOF || status=1
wait-dialog-with 1040 30
text 1004
text 1040
bar 1033
EOF
shot 04-progress-later
say "-- the drive programs the image; the program waits for it"
robot <<EOF || status=1
wait-dialog "FINISH  UPDATE" 180
text 1015
text 1
text 2
EOF
shot 05-finished
say "-- NO, I will restart my computer later."
robot <<EOF || status=1
wait-dialog "FINISH  UPDATE" 30
click 2
EOF
wait "$program_pid" || true

trace="$run/odflash-trace.txt"
if [ -f "$trace" ]; then
  # Byte 1 of the vendor commands: 0x6C through ASPI, 0x0C through the
  # pass-through.
  request="$(sed -n -E 's/^(SC_EXEC_SCSI_CMD|SG_IO) .* cdb=33(..)F1.*/\1, byte 1 = 0x\2/p' "$trace" | head -n 1)"
  writes=$(grep -cE 'cdb=33[0-9A-F]{2}F1[0-9A-F]{6}00' "$trace" || true)
  reads=$(grep -cE 'cdb=33[0-9A-F]{2}F2' "$trace" || true)
  orders=$(grep -cE 'cdb=33[0-9A-F]{2}F1[0-9A-F]{6}80' "$trace" || true)
  say "== what the drive received ($request): $writes buffer writes, $reads read-backs, $orders update order(s) with mode 0x80"
fi

say "== second run: the drive now reports firmware $new_version"
start_program
robot <<EOF || status=1
wait-dialog "$caption" 120
text 1025
expect-text 1025 "$model$new_version"
EOF
shot 06-second-run
robot <<EOF || status=1
wait-dialog "$caption" 30
click 2
EOF
wait "$program_pid" || true
done

if [ "$status" -eq 0 ]; then
  say "== demo finished: on both roads the drive was updated from $old_version to $new_version; screenshots in $shots"
else
  say "== demo did not go as expected (see the robot's lines above); screenshots in $shots"
fi
exit "$status"
