#!/usr/bin/env bash
# The update itself, end to end with the real odflash.exe under Wine and one
# simulated drive, on each road (98 mode through our ASPI layer, NT mode
# through Wine's pass-through):
#  - one matching drive, one image: the selection dialog shows the vendor,
#    the current and the new firmware; Yes, then Yes to the question "Are
#    you sure to update firmware from\nVer 1.0A to Ver 1.2B"; the progress
#    window appears with its status line, its bar and the warning line that
#    blinks (light red, then black on black); the drive receives exactly the
#    chunks, the read-backs and the update order with mode 0x80; the success
#    message offers "YES, Reboot now." and "NO, I will restart my computer
#    later."; NO ends the program and nothing restarts; the drive's state
#    holds the image, and a second run shows the new version as the drive's
#    current firmware;
#  - the same with a 512 KiB image on a slower drive that completes its
#    requests later: 512 chunks, the progress seen moving on the way; YES
#    orders the restart. On the ASPI road only: completing later is the
#    ASPI layer's way, and the pass-through road would take minutes over
#    the same engine.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"
e2e_on_display "$@"
trap 'e2e_session_end' EXIT

e2e_require "$e2e_stub" "$e2e_robot_exe" "$e2e_gallery_exe" "$e2e_layer" "$e2e_pack" "$host_road_preload" "$host_road_cdroms" || exit 0
e2e_session_start win98 || exit 0

# ---------------------------------------------------------------- scenario 1
one_image() {
e2e_scenario 1-one-image
e2e_image "$e2e_dir/new.bin" 16384 "OD-5224S  1.2B"
e2e_package "$e2e_dir/new.bin" || return
e2e_drives <<'EOF' || return
aspi present=yes adapters=1
adapter index=0 name="ODFLASH SIM"
drive adapter=0 target=1 vendor="ODSIM" product="CDRW OD-5224S" revision="1.00" model="OD-5224S" version="1.0A" state="drive.state"
EOF
e2e_start

e2e_robot select "selection dialog shows vendor, current and new firmware" <<EOF
wait-dialog "$e2e_select_caption" 60
expect-caption "$e2e_select_caption"
expect-combo 1000 "CDRW OD-5224S   "
expect-text 1026 "ODSIM   "
expect-text 1025 "OD-5224S  1.0A"
expect-text 1028 "OD-5224S  1.2B"
expect-text 1020 ""
expect-text 1019 "Do you want to update firmware from "
expect-text 1018 "to"
expect-text 1 "Yes"
expect-text 2 "No"
expect-enabled 1 1
expect-enabled 2 1
expect-enabled 1027 0
EOF
e2e_shot select
# The real program's template and colours, on screen.
e2e_robot layout "selection dialog: template places and colours" <<EOF
wait-dialog "$e2e_select_caption" 10
dialog-units 237 97
expect-dlu 1 81 83 39 11
expect-dlu 2 120 83 39 11
expect-dlu 1025 6 62 97 12
expect-dlu 1027 222 62 11 12
expect-dlu 1028 123 62 97 12
expect-dlu 1026 101 11 130 12
expect-colour 1025 00C8FF
expect-colour 1025 000000
expect-colour 1026 00C8FF
expect-colour 1028 64FA96
expect-colour 1028 000000
expect-colour 1019 FA280A
expect-colour 1021 0000FF
EOF
e2e_robot question "Yes asks \"Are you sure to update firmware from\\nVer 1.0A to Ver 1.2B\"" <<EOF
wait-dialog "$e2e_select_caption" 10
click 1
wait-box "Are you sure" 10
expect-caption "$e2e_box_caption"
expect-text 65535 "Are you sure to update firmware from\nVer 1.0A to Ver 1.2B"
expect-text 6 "&Yes"
expect-text 7 "&No"
EOF
e2e_shot question
e2e_robot progress "Yes: the progress window appears with warning line, status line and bar" <<EOF
wait-box "Are you sure" 10
click 6
wait-gone 10
wait-dialog-with 1040 30
expect-caption ""
wait-text 1004 "$e2e_warning" 10
expect-colour 1004 000000
EOF
e2e_shot progress
e2e_check "the progress window is found by its status line (control 1040)" e2e_has_dialog_with 1040
# The warning line blinks: samples over three seconds see it light red
# (255, 120, 120) on black, and hidden (black on black). The eight commonest
# colours of the control: black, its frame's two, and with the text shown
# its colour beside the shades of its smoothed edges.
{
  echo "wait-dialog-with 1040 5"
  for _ in $(seq 1 20); do
    echo "text 1004"
    echo "colours 1004 8"
    echo "sleep 120"
  done
} | e2e_robot blink
on=$(e2e_robot_lines blink | grep '^colours 1004 ' | grep -c 'FF7878:')
off=$(e2e_robot_lines blink | grep '^colours 1004 ' | grep -vc 'FF7878:')
other=$(e2e_robot_lines blink | grep '^colours 1004 ' | grep -c 'BEBEFF:')
texts=$(e2e_robot_lines blink | grep '^text 1004 ' | sort -u)
if [ "$on" -ge 2 ] && [ "$off" -ge 1 ] && [ "$other" -eq 0 ] \
   && [ "$texts" = "text 1004 \"$e2e_warning\"" ]; then
  odflash_pass "$e2e_name: warning line blinks (samples: $on light red, $off hidden)"
else
  e2e_robot_lines blink | grep -E '^(colours|text) ' | sed 's/^/    robot: /'
  odflash_fail "$e2e_name: warning line blinks (samples: $on light red, $off hidden, $other other colour)"
fi
e2e_robot waiting "while the drive programs: \"Finish update, Please wait.\", bar at 80 of 120" <<EOF
wait-dialog-with 1040 5
wait-text 1040 "Finish update, Please wait." 20
expect-bar 1033 80 0 120
EOF
e2e_robot finish "success message: caption, text, YES and NO buttons" <<EOF
wait-dialog "$e2e_finish_caption" 30
expect-caption "$e2e_finish_caption"
expect-text 1015 "$e2e_success_text"
expect-text 1 "YES, Reboot now."
expect-text 2 "NO, I will restart my computer later."
expect-visible 1 1
expect-visible 2 1
expect-enabled 1 1
expect-enabled 2 1
expect-colour 1015 BEBEFF
EOF
e2e_shot finish
e2e_check "the progress window is gone when the result shows" e2e_lacks_dialog_with 1040
e2e_sentinel_start
e2e_robot no "NO, I will restart my computer later. closes the message" <<EOF
wait-dialog "$e2e_finish_caption" 10
click 2
wait-gone 10
EOF
e2e_check_end "the program ends (exit code 0)" 15
sleep 2
e2e_check "nothing restarts: the other program of the session is still there" e2e_sentinel_close
e2e_check_dialogs "no window left after the end" 0

e2e_identification_lines 1 >"$e2e_dir/expected-exec.txt"
e2e_flash_lines 1 16384 80 >>"$e2e_dir/expected-exec.txt"
e2e_exec_lines >"$e2e_dir/exec.txt"
e2e_check_lines "the drive received identification, 16 chunks written and read back, update order 0x80" \
  "$e2e_dir/expected-exec.txt" "$e2e_dir/exec.txt"
e2e_state_image "$e2e_dir/drive.state" "$e2e_dir/programmed.bin"
e2e_check "the drive holds the image (state file)" cmp -s "$e2e_dir/new.bin" "$e2e_dir/programmed.bin"
e2e_check "programmed once, with mode 0x80" test \
  "$(e2e_state_field "$e2e_dir/drive.state" program_count)/$(e2e_state_field "$e2e_dir/drive.state" update_mode)" = "1/128"

# Second run: the drive now reports the new firmware.
e2e_start
e2e_robot second "second run: current firmware OD-5224S  1.2B" <<EOF
wait-dialog "$e2e_select_caption" 60
expect-text 1025 "OD-5224S  1.2B"
expect-text 1028 "OD-5224S  1.2B"
EOF
e2e_shot second
e2e_robot second-no <<EOF
wait-dialog "$e2e_select_caption" 10
click 2
wait-gone 10
EOF
e2e_check_end "second run ends after No" 15
}
e2e_each_road one_image

# ---------------------------------------------------------------- 512 KiB
# A drive that takes 2 ms a command and completes its requests later, from
# the layer's own thread: the transfer takes seconds, and the progress is
# seen moving on the way. At the end, YES orders the restart.
e2e_road aspi || exit 0
e2e_scenario 1-512k
e2e_image "$e2e_dir/new.bin" 524288 "OD-5224S  2.0A"
e2e_package "$e2e_dir/new.bin" || exit 0
e2e_drives <<'EOF' || exit 0
drive adapter=0 target=3 vendor="ODSIM" product="CDRW OD-5224S" revision="1.00" model="OD-5224S" version="1.2B" latency_us=2000 completion=later state="drive.state"
EOF
e2e_start
e2e_robot select "selection dialog offers OD-5224S  2.0A for OD-5224S  1.2B" <<EOF
wait-dialog "$e2e_select_caption" 60
expect-combo 1000 "CDRW OD-5224S   "
expect-text 1025 "OD-5224S  1.2B"
expect-text 1028 "OD-5224S  2.0A"
click 1
wait-box "Are you sure" 10
expect-text 65535 "Are you sure to update firmware from\nVer 1.2B to Ver 2.0A"
click 6
wait-gone 10
EOF
{
  echo "wait-dialog-with 1040 30"
  for _ in $(seq 1 40); do
    echo "text 1040"
    echo "bar 1033"
    echo "sleep 80"
  done
} | e2e_robot transfer
e2e_shot transfer
# Pairs of (status line, bar) while the chunks go out: the status lines are
# the engine's, with recursive 0, and the bar only moves forward, within the
# first third during the transfer.
samples="$(e2e_robot_lines transfer | awk '
  /^text 1040 / { text = substr($0, 11) }
  /^bar 1033 / { print $3 "|" text }')"
bad="$(awk -F'|' -v h='0x000[0-7][0-9A-F][0-9A-F][0-9A-F][0-9A-F]' '
  {
    bar = $1 + 0; text = $2
    transfer = text ~ ("^\"Write data to bufer, Offset: " h ",") ||
               text ~ ("^\"Read data from bufer, Offset = " h ",") ||
               text ~ ("^\"Compare data at Offset 0X" substr(h, 3) " length 0x400,")
    # (A text read while the engine replaces it can come back cut short.)
    known = transfer || text ~ /^"(Ready to update|Transfer data is completely|Finish update)/
    if (!known || text ~ /recursive( =)? [1-9]/ || bar < last || (transfer && bar > 40)) print
    last = bar
  }' <<<"$samples")"
moving="$(awk -F'|' '$2 ~ /bufer|Compare data/ && $1 < 40 { print $1 }' <<<"$samples" | sort -un | wc -l)"
if [ -z "$bad" ] && [ "$moving" -ge 2 ]; then
  odflash_pass "$e2e_name: status lines and bar during the transfer ($moving bar positions seen)"
else
  sed 's/^/    sample: /' <<<"$samples" | head -n 40
  odflash_fail "$e2e_name: status lines and bar during the transfer ($moving bar positions seen; unexpected: ${bad:-none})"
fi
e2e_robot finish "success message after the 512 KiB update" <<EOF
wait-dialog "$e2e_finish_caption" 60
expect-text 1015 "$e2e_success_text"
expect-text 1 "YES, Reboot now."
EOF
e2e_sentinel_start
e2e_robot yes "YES, Reboot now. closes the message" <<EOF
wait-dialog "$e2e_finish_caption" 10
click 1
wait-gone 10
EOF
e2e_check_end "the program ends (exit code 0)" 15
e2e_check "YES orders the restart: the session's programs are ended" e2e_sentinel_gone 15
e2e_sentinel_pid=""
e2e_identification_lines 3 >"$e2e_dir/expected-exec.txt"
e2e_flash_lines 3 524288 80 >>"$e2e_dir/expected-exec.txt"
e2e_exec_lines >"$e2e_dir/exec.txt"
e2e_check_lines "512 chunks at 0 to 0x7FC00 written and read back, then the update order 0x80" \
  "$e2e_dir/expected-exec.txt" "$e2e_dir/exec.txt"
e2e_check "every chunk completed later, through the request's event" test \
  "$(grep -c '^SC_EXEC_SCSI_CMD .*completion=later$' "$(e2e_trace)")" -eq 1027
e2e_state_image "$e2e_dir/drive.state" "$e2e_dir/programmed.bin"
e2e_check "the drive holds the 512 KiB image" cmp -s "$e2e_dir/new.bin" "$e2e_dir/programmed.bin"
