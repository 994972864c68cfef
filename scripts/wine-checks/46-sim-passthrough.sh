#!/usr/bin/env bash
# The pass-through road for real: the real odflash.exe under Wine in its
# default (NT) mode finds the simulated CD-ROM drives through the device-setup
# library and talks to them through Wine's own SCSI pass-through, which the
# preload library of sim/passthrough_host answers on the same virtual drives,
# description, state files and trace as our WNASPI32.DLL:
#  - discovery: exactly the described CD-ROM drives get an interface (a disk
#    does not), and identification reaches each at its address, in the
#    description's order; only the matching drive is offered;
#  - one whole update: every command as the drive command set lays it out on
#    this road (0x0C in byte 1 of the vendor commands, no data for the
#    update order, the time-outs in whole seconds), the drive holds the
#    image, and a second run shows the new version;
#  - a write that draws 04/01 "becoming ready" once: after the pause the
#    same command goes out again, whole, and the update succeeds;
#  - an update order the drive never completes: the driver's time-out
#    reaches the program as error 121, five attempts without a message box,
#    then " BIOS UPDATE ERROR!!".
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/passthrough-host.sh"
e2e_on_display "$@"
trap 'host_road_clear; e2e_session_end' EXIT

e2e_require "$e2e_stub" "$e2e_robot_exe" "$e2e_pack" "$host_road_preload" "$host_road_cdroms" || exit 0
e2e_session_start nt || exit 0

road=passthrough
model_line='vendor="ODSIM" product="CDRW OD-5224S" revision="1.00" model="OD-5224S"'

# start [ARGS...]: odflash.exe on the pass-through road, in the background.
start() {
  local variables
  mapfile -t variables < <(host_road_env "$road" "$e2e_dir")
  (cd "$e2e_dir" && exec env "${variables[@]}" \
     timeout -k 5 "${E2E_PROGRAM_SECONDS:-180}" wine ./odflash.exe "$@") >>"$e2e_dir/program.out" 2>&1 &
  e2e_pid=$!
  e2e_exit=""
}
# drives: the description from standard input, and the host for it.
drives() {
  cat >"$e2e_dir/odflash-drives.txt"
  host_road_prepare "$road" "$e2e_dir"
}
exec_lines() { host_road_exec_lines "$(e2e_trace)"; }
# What identification sends to the drive at HA/TARGET on this road.
ident_lines() {  # ha target
  echo "ha=$1 target=$2 flags=0x48 cdb=120000003800000000000000 len=56 status=0x01"
  echo "ha=$1 target=$2 flags=0x48 cdb=330CF0000000000010000000 len=16 status=0x01"
}
# A clean transfer of SIZE bytes and the update order 0x80, on this road.
flash_lines() {  # ha target size
  local offset=0 length
  while [ "$offset" -lt "$3" ]; do
    length=$(($3 - offset)); [ "$length" -gt 1024 ] && length=1024
    printf 'ha=%s target=%s flags=0x50 cdb=330CF1%06X00%04X565458 len=%d status=0x01\n' "$1" "$2" "$offset" "$length" "$length"
    printf 'ha=%s target=%s flags=0x48 cdb=330CF2%06X00%04X565458 len=%d status=0x01\n' "$1" "$2" "$offset" "$length" "$length"
    offset=$((offset + length))
  done
  printf 'ha=%s target=%s flags=0x40 cdb=330CF1000000800000565458 len=0 status=0x01\n' "$1" "$2"
}

# ---------------------------------------------------------------- update
e2e_scenario nt-update
e2e_image "$e2e_dir/new.bin" 16384 "OD-5224S  1.2B"
e2e_package "$e2e_dir/new.bin" || exit 0
drives <<DRIVES
drive adapter=0 target=1 $model_line version="1.0A" state="drive.state"
drive adapter=0 target=2 type=0 vendor="ODSIM" product="DISK" model="DISK"
drive adapter=1 target=3 vendor="ODSIM" product="CDRW OD-9999" revision="1.00" model="OD-9999" version="2.0A"
DRIVES
e2e_check "two CD-ROM interfaces registered, for 0/1 and 1/3 (the disk has none)" test \
  "$(sed -E 's/.* (drive=[0-9]+ ha=[0-9]+ target=[0-9]+ lun=[0-9]+) .*/\1/' "$e2e_dir/cdroms.txt" | tr '\n' ' ')" \
  = "drive=0 ha=0 target=1 lun=0 drive=2 ha=1 target=3 lun=0 "
start
e2e_robot select "NT mode: the selection dialog offers the matching drive, current 1.0A, new 1.2B" <<ROBOT
wait-dialog "$e2e_select_caption" 60
expect-combo 1000 "CDRW OD-5224S   "
expect-text 1026 "ODSIM   "
expect-text 1025 "OD-5224S  1.0A"
expect-text 1028 "OD-5224S  1.2B"
ROBOT
e2e_shot select
e2e_update_and_decline update "Yes, Yes, the success message, NO"
e2e_check_end "the program ends (exit code 0)" 30
{ ident_lines 0 1; ident_lines 1 3; flash_lines 0 1 16384; } >"$e2e_dir/expected-exec.txt"
exec_lines >"$e2e_dir/exec.txt"
e2e_check_lines "both CD-ROM drives identified, 16 chunks written and read back, order 0x80: all by SG_IO, 0x0C in byte 1" \
  "$e2e_dir/expected-exec.txt" "$e2e_dir/exec.txt"
e2e_check "directions and time-outs as sent: INQUIRY 1 s, vendor block 10 s, buffer 30 s, the order from the device without data" test \
  "$(grep '^SG_IO ' "$(e2e_trace)" | sed -E 's/.* cdb=(..)..(..).* len=([0-9]+) .* (dir=[a-z_]+ timeout_ms=[0-9]+) .*/\1 \2 \3 \4/' | sort -u | tr '\n' ';')" \
  = "12 00 56 dir=from_device timeout_ms=1000;33 F0 16 dir=from_device timeout_ms=10000;33 F1 0 dir=from_device timeout_ms=30000;33 F1 1024 dir=to_device timeout_ms=30000;33 F2 1024 dir=from_device timeout_ms=30000;"
e2e_state_image "$e2e_dir/drive.state" "$e2e_dir/programmed.bin"
e2e_check "the drive holds the image (state file)" cmp -s "$e2e_dir/new.bin" "$e2e_dir/programmed.bin"
e2e_check "programmed once, with mode 0x80" test \
  "$(e2e_state_field "$e2e_dir/drive.state" program_count)/$(e2e_state_field "$e2e_dir/drive.state" update_mode)" = "1/128"
start
e2e_robot second "second run: the drive reports OD-5224S  1.2B" <<ROBOT
wait-dialog "$e2e_select_caption" 60
expect-text 1025 "OD-5224S  1.2B"
click 2
wait-gone 10
ROBOT
e2e_check_end "second run ends after No" 20

# ---------------------------------------------------------------- 04/01
e2e_scenario nt-becoming-ready
e2e_image "$e2e_dir/new.bin" 2048 "OD-5224S  1.2B"
e2e_package "$e2e_dir/new.bin" || exit 0
drives <<DRIVES
drive adapter=0 target=1 $model_line version="1.0A" state="drive.state"
fault drive=0 kind=write effect=not_ready first=1 times=1
DRIVES
start
e2e_update_and_decline update "04/01 on the first write: the update still succeeds"
e2e_check_end "the program ends (exit code 0)" 30
{
  ident_lines 0 1
  echo "ha=0 target=1 flags=0x50 cdb=330CF1000000000400565458 len=1024 status=0x04"
  flash_lines 0 1 2048
} >"$e2e_dir/expected-exec.txt"
exec_lines >"$e2e_dir/exec.txt"
e2e_check_lines "the write drew 04/01 and went out again whole (1024 bytes)" \
  "$e2e_dir/expected-exec.txt" "$e2e_dir/exec.txt"
e2e_check "the refused write carried 02/04/01" grep -q \
  '^SG_IO .* cdb=330CF1000000000400565458 len=1024 status=0x04 asc=0x04 ascq=0x01 ' "$(e2e_trace)"
e2e_state_image "$e2e_dir/drive.state" "$e2e_dir/programmed.bin"
e2e_check "the drive holds the image" cmp -s "$e2e_dir/new.bin" "$e2e_dir/programmed.bin"

# ---------------------------------------------------------------- time-out
e2e_scenario nt-timeout
e2e_image "$e2e_dir/new.bin" 2048 "OD-5224S  1.2B"
e2e_package "$e2e_dir/new.bin" || exit 0
drives <<DRIVES
drive adapter=0 target=1 $model_line version="1.0A" state="drive.state"
fault drive=0 kind=update effect=hang times=-1
DRIVES
start
e2e_robot failure "the order times out (error 121): no system message box, then \" BIOS UPDATE ERROR!!\"" <<ROBOT
wait-dialog "$e2e_select_caption" 60
click 1
wait-box "Are you sure" 10
click 6
wait-gone 10
wait-dialog "ERROR" 60
expect-text 1015 "\r\n BIOS UPDATE ERROR!!"
click 1
wait-gone 10
ROBOT
e2e_check_end "the program ends (exit code 0)" 20
e2e_check "five attempts of the order, each ended by the driver's time-out" test \
  "$(grep -c '^SG_IO .* cdb=330CF1000000800000565458 len=0 .* completion=timeout$' "$(e2e_trace)")" -eq 5
e2e_check "the drive was not programmed" test ! -e "$e2e_dir/drive.state"
