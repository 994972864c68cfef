#!/usr/bin/env bash
# A drive that fails during the update, end to end with the real odflash.exe
# under Wine with injected faults, on each road (98 mode with our simulated
# ASPI layer, NT mode with Wine's pass-through to the same simulated drive):
#  - every buffer write fails: " BUFFER WRITE ERROR!!" after 7 runs of the
#    first chunk's write (the engine's 6 retries) of 5 attempts each (the
#    command layer's), no read-back, no update order;
#  - the read-back of the second chunk always comes back with its last byte
#    changed (a compare that stops short of the chunk's end would miss it):
#    " BIOS DATA COMPARE ERROR!!" after that chunk went out 7 times, no
#    update order;
#  - the update order fails: " BIOS UPDATE ERROR!!" after the whole image
#    went out and 5 attempts of the order, never repeated by the engine; the
#    drive is not programmed;
#  - the read-back of chunk 10 fails 5 times (one whole command): the engine
#    writes the chunk again, reads it back and goes on to success.
# Each failure shows "ERROR" with the stage text in its message dialog, the
# progress window is gone by then, and OK ends the program with exit code 0.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"
e2e_on_display "$@"
trap 'e2e_session_end' EXIT

e2e_require "$e2e_stub" "$e2e_robot_exe" "$e2e_layer" "$e2e_pack" "$host_road_preload" "$host_road_cdroms" || exit 0
e2e_session_start win98 || exit 0

# Lines of the trace, as e2e_exec_lines gives them on the current road, for
# one chunk command or the update order.
write_line() { e2e_command_line write 1 "$2" "$1" 1024; }  # offset status
read_line() { e2e_command_line read 1 "$2" "$1" 1024; }    # offset status
order_line() { e2e_command_line order 1 "$1" 80; }         # status
repeat() {  # count command args...
  local count="$1" i; shift
  for ((i = 0; i < count; i++)); do "$@"; done
}

# failing_update NAME FAULT TEXT: a 4 KiB image for a drive with FAULT; Yes,
# Yes; the failure message reads "\r\n" + TEXT. The expected commands after
# the identification come on standard input.
failing_update() {
  local name="$1" fault="$2" text="$3"
  e2e_scenario "8-$name"
  e2e_identification_lines 1 >"$e2e_dir/expected-exec.txt"
  cat >>"$e2e_dir/expected-exec.txt"
  e2e_image "$e2e_dir/new.bin" 4096 "OD-5224S  1.2B"
  e2e_package "$e2e_dir/new.bin" || return
  e2e_drives <<EOF || return
drive adapter=0 target=1 vendor="ODSIM" product="CDRW OD-5224S" revision="1.00" model="OD-5224S" version="1.0A" state="drive.state"
fault drive=0 $fault
EOF
  e2e_start
  e2e_robot failure "\"ERROR\": \"\\r\\n$text\"" <<EOF
wait-dialog "$e2e_select_caption" 60
click 1
wait-box "Are you sure" 10
click 6
wait-gone 10
wait-dialog "ERROR" 60
expect-text 1015 "\r\n$text"
expect-visible 1 1
expect-visible 2 0
expect-colour 1015 FFAAAA
EOF
  e2e_shot failure
  e2e_check_dialogs "the progress window is gone, the message is the only window" 1
  e2e_robot ok <<EOF
wait-dialog "ERROR" 10
click 1
wait-gone 10
EOF
  e2e_check_end "the program ends (exit code 0)" 15
  e2e_exec_lines >"$e2e_dir/exec.txt"
  e2e_check_lines "what the drive received" "$e2e_dir/expected-exec.txt" "$e2e_dir/exec.txt"
  e2e_check "the drive was not programmed" test ! -e "$e2e_dir/drive.state"
}

scenarios() {
repeat 35 write_line 0 0x04 | failing_update write-fails "kind=write effect=check times=-1" \
  " BUFFER WRITE ERROR!!"

{
  write_line 0 0x01
  read_line 0 0x01
  repeat 7 eval 'write_line 0x400 0x01; read_line 0x400 0x01'
} | failing_update compare-fails "kind=read effect=corrupt times=-1 offset=0x400 byte=last" \
  " BIOS DATA COMPARE ERROR!!"

{
  for offset in 0 0x400 0x800 0xC00; do
    write_line "$offset" 0x01
    read_line "$offset" 0x01
  done
  repeat 5 order_line 0x04
} | failing_update order-fails "kind=update effect=check times=-1" " BIOS UPDATE ERROR!!"

# ---------------------------------------------------------------- a retry
e2e_scenario 8-read-retried
e2e_image "$e2e_dir/new.bin" 16384 "OD-5224S  1.2B"
e2e_package "$e2e_dir/new.bin" || return
e2e_drives <<'EOF' || return
drive adapter=0 target=1 vendor="ODSIM" product="CDRW OD-5224S" revision="1.00" model="OD-5224S" version="1.0A" state="drive.state"
fault drive=0 kind=read effect=check times=5 offset=0x2800
EOF
e2e_start
e2e_update_and_decline update "the update succeeds after the retry"
e2e_check_end "the program ends (exit code 0)" 15
{
  e2e_identification_lines 1
  for ((offset = 0; offset < 16384; offset += 1024)); do
    write_line "$offset" 0x01
    if [ "$offset" -eq $((0x2800)) ]; then
      repeat 5 read_line "$offset" 0x04
      write_line "$offset" 0x01
    fi
    read_line "$offset" 0x01
  done
  order_line 0x01
} >"$e2e_dir/expected-exec.txt"
e2e_exec_lines >"$e2e_dir/exec.txt"
e2e_check_lines "chunk 10 written again after its failed read-back, then the rest and the order" \
  "$e2e_dir/expected-exec.txt" "$e2e_dir/exec.txt"
e2e_state_image "$e2e_dir/drive.state" "$e2e_dir/programmed.bin"
e2e_check "the drive holds the image" cmp -s "$e2e_dir/new.bin" "$e2e_dir/programmed.bin"
}
e2e_each_road scenarios
