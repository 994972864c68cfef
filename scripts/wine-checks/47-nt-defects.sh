#!/usr/bin/env bash
# Faults that only a real Windows machine shows, shown under Wine with the
# real odflash.exe on the pass-through road (NT mode, sim/passthrough_host):
#  - the debug window's thread is ended even while it sits in the system's
#    move loop: with "/LOG SCR" the update runs on the main thread, the user
#    starts moving the debug window (its Move command) and holds it while
#    the update ends; the result still appears, and the window is gone;
#  - an elevated program loads no library from its own folder: COMCTL32.DLL,
#    RICHED32.DLL and SETUPAPI.DLL planted beside odflash.exe, which would
#    leave a mark if loaded (and Wine told to prefer a library it finds
#    there, as Windows does), leave none through start-up, discovery, the
#    debug window and the whole update;
#  - the Win32 pass-through binding refuses a 64-bit Windows build (its
#    records carry 32-bit lengths beside pointers), and compiles for 32-bit.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/passthrough-host.sh"
e2e_on_display "$@"
trap 'host_road_clear; e2e_session_end' EXIT

planted="$odflash_mingw_dir/tests-win32/planted.dll"
road=passthrough

# ---------------------------------------------------------------- 64-bit
compiler64="$(command -v x86_64-w64-mingw32-g++-win32 || command -v x86_64-w64-mingw32-g++)"
compiler32="$(command -v i686-w64-mingw32-g++-win32 || command -v i686-w64-mingw32-g++)"
binding="$odflash_root/scsi/passthrough_win32.cpp"
if [ -n "$compiler64" ] && [ -n "$compiler32" ]; then
  out64="$("$compiler64" -std=c++17 -fsyntax-only -I"$odflash_root" "$binding" 2>&1)"
  status64=$?
  odflash_check "pass-through binding: a 64-bit Windows build fails to compile, saying why" \
    test "$status64" -ne 0 -a -n "$(grep 'for 32-bit Windows programs only' <<<"$out64")"
  odflash_check "pass-through binding: the 32-bit Windows build compiles" \
    "$compiler32" -std=c++17 -fsyntax-only -I"$odflash_root" "$binding"
else
  odflash_fail "pass-through binding: 32-bit and 64-bit MinGW compilers installed"
fi

e2e_require "$e2e_stub" "$e2e_robot_exe" "$e2e_pack" "$planted" "$host_road_preload" "$host_road_cdroms" || exit 0
e2e_session_start nt || exit 0

# ---------------------------------------------------------------- scenario
e2e_scenario nt-log-scr-move-planted
e2e_image "$e2e_dir/new.bin" 2048 "OD-5224S  1.2B"
e2e_package "$e2e_dir/new.bin" || exit 0
cat >"$e2e_dir/odflash-drives.txt" <<'DRIVES'
drive adapter=0 target=1 vendor="ODSIM" product="CDRW OD-5224S" revision="1.00" model="OD-5224S" version="1.0A" state="drive.state"
DRIVES
host_road_prepare "$road" "$e2e_dir" || { odflash_fail "$e2e_name: pass-through host prepared"; exit 0; }
for library in COMCTL32.DLL RICHED32.DLL SETUPAPI.DLL; do
  cp "$planted" "$e2e_dir/$library"
done
mapfile -t variables < <(host_road_env "$road" "$e2e_dir")
# Native first for the three names: a library of that name in the program's
# folder wins over the system's, as the Windows search order has it.
(cd "$e2e_dir" && exec env "${variables[@]}" \
   WINEDLLOVERRIDES="$WINEDLLOVERRIDES;comctl32,riched32,setupapi=n,b" \
   timeout -k 5 180 wine ./odflash.exe /LOG SCR) >>"$e2e_dir/program.out" 2>&1 &
e2e_pid=$!

e2e_robot select "\"/LOG SCR\" on the NT road: the debug window and the selection dialog" <<ROBOT
wait-dialog "Debug Window" 60
wait-dialog "$e2e_select_caption" 60
expect-text 1025 "OD-5224S  1.0A"
click 1
wait-box "Are you sure" 10
click 6
wait-gone 10
ROBOT
e2e_robot move "while the update runs, the debug window is held in the system's move loop" <<ROBOT
wait-dialog "Debug Window" 10
start-move
sleep 500
expect-move-loop 1
ROBOT
e2e_shot moving
e2e_robot result "the update ends all the same: the success message appears" <<ROBOT
wait-dialog "$e2e_finish_caption" 60
expect-text 1015 "$e2e_success_text"
ROBOT
e2e_shot result
e2e_check "the debug window is gone when the result shows" test -z "$(e2e_windows | grep 'text="Debug Window"')"
e2e_robot no <<ROBOT
wait-dialog "$e2e_finish_caption" 10
click 2
wait-gone 10
ROBOT
e2e_check_end "the program ends (exit code 0)" 20
e2e_state_image "$e2e_dir/drive.state" "$e2e_dir/programmed.bin"
e2e_check "the drive holds the image" cmp -s "$e2e_dir/new.bin" "$e2e_dir/programmed.bin"
for library in COMCTL32.DLL RICHED32.DLL SETUPAPI.DLL; do
  e2e_check "$library planted beside the program was never loaded" test ! -e "$e2e_dir/$library.loaded"
done
# The control: the same file, loaded by its path with the same preference,
# does leave its mark.
(cd "$e2e_dir" && WINEDLLOVERRIDES="$WINEDLLOVERRIDES;comctl32=n,b" \
   odflash_wine 30 rundll32 "$(host_road_winpath "$e2e_dir/COMCTL32.DLL")",Control >/dev/null 2>&1)
e2e_check "control: the planted COMCTL32.DLL leaves its mark when it is loaded" \
  test -e "$e2e_dir/COMCTL32.DLL.loaded"
