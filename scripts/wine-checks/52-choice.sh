#!/usr/bin/env bash
# What the user chooses is what the drive gets, end to end with the real
# odflash.exe under Wine, on each road (98 mode and our simulated ASPI layer,
# NT mode and Wine's pass-through to the same simulated drives):
#  - three matching images: the selection dialog reads "1 of 3", the scroll
#    arrows step through the images without wrapping around, and the image
#    shown when Yes is pressed is the one the drive receives and programs;
#  - two drives, of which only the second matches the package: only that
#    one is listed, and only that one receives anything beyond the
#    identification.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"
e2e_on_display "$@"
trap 'e2e_session_end' EXIT

e2e_require "$e2e_stub" "$e2e_robot_exe" "$e2e_layer" "$e2e_pack" "$host_road_preload" "$host_road_cdroms" || exit 0
e2e_session_start win98 || exit 0

scenarios() {
# ---------------------------------------------------------------- scenario 2
e2e_scenario 2-three-images
# Different sizes, so that the chunks tell which image went out. The image
# given last is the first of the package's table, "1 of 3".
e2e_image "$e2e_dir/a.bin" 8192 "OD-5224S  1.1A"
e2e_image "$e2e_dir/b.bin" 12288 "OD-5224S  1.2B"
e2e_image "$e2e_dir/c.bin" 16384 "OD-5224S  1.3C"
e2e_package "$e2e_dir/c.bin" "$e2e_dir/b.bin" "$e2e_dir/a.bin" || return
e2e_drives <<'EOF' || return
drive adapter=0 target=1 vendor="ODSIM" product="CDRW OD-5224S" revision="1.00" model="OD-5224S" version="1.0A" state="drive.state"
EOF
e2e_start
e2e_robot first "\"1 of 3\": the first image shown, the scroll arrows enabled" <<EOF
wait-dialog "$e2e_select_caption" 60
expect-combo 1000 "CDRW OD-5224S   "
expect-text 1025 "OD-5224S  1.0A"
expect-text 1020 "1 of 3"
expect-text 1028 "OD-5224S  1.1A"
expect-enabled 1027 1
expect-enabled 1 1
EOF
e2e_shot first
e2e_robot stepping "stepping with the arrows: no wrap-around at either end" <<EOF
wait-dialog "$e2e_select_caption" 10
scroll 1027 up
expect-text 1020 "1 of 3"
expect-text 1028 "OD-5224S  1.1A"
scroll 1027 down
expect-text 1020 "2 of 3"
expect-text 1028 "OD-5224S  1.2B"
scroll 1027 down
expect-text 1020 "3 of 3"
expect-text 1028 "OD-5224S  1.3C"
scroll 1027 down
expect-text 1020 "3 of 3"
expect-text 1028 "OD-5224S  1.3C"
scroll 1027 up
expect-text 1020 "2 of 3"
expect-text 1028 "OD-5224S  1.2B"
EOF
e2e_shot second-image
e2e_update_and_decline yes "Yes asks for the image shown, \"Ver 1.0A to Ver 1.2B\"" \
  "Are you sure to update firmware from\\nVer 1.0A to Ver 1.2B"
e2e_check_end "the program ends (exit code 0)" 15
e2e_identification_lines 1 >"$e2e_dir/expected-exec.txt"
e2e_flash_lines 1 12288 80 >>"$e2e_dir/expected-exec.txt"
e2e_exec_lines >"$e2e_dir/exec.txt"
e2e_check_lines "the drive received the 12 chunks of the second image and the update order" \
  "$e2e_dir/expected-exec.txt" "$e2e_dir/exec.txt"
e2e_state_image "$e2e_dir/drive.state" "$e2e_dir/programmed.bin"
e2e_check "the drive holds the second image" cmp -s "$e2e_dir/b.bin" "$e2e_dir/programmed.bin"

# ---------------------------------------------------------------- scenario 3
e2e_scenario 3-two-drives
e2e_image "$e2e_dir/new.bin" 8192 "OD-5224S  1.2B"
e2e_package "$e2e_dir/new.bin" || return
e2e_drives <<'EOF' || return
adapter index=0 name="ODFLASH SIM"
drive adapter=0 target=0 vendor="OTHERSIM" product="CDRW OD-4012X" revision="2.00" model="OD-4012X" version="1.9Z" state="first.state"
drive adapter=0 target=2 vendor="ODSIM" product="CDRW OD-5224S" revision="1.00" model="OD-5224S" version="1.0A" state="second.state"
EOF
e2e_start
e2e_robot listed "only the matching second drive is listed and shown" <<EOF
wait-dialog "$e2e_select_caption" 60
expect-combo 1000 "CDRW OD-5224S   "
expect-text 1026 "ODSIM   "
expect-text 1025 "OD-5224S  1.0A"
expect-text 1028 "OD-5224S  1.2B"
expect-text 1020 ""
expect-enabled 1027 0
EOF
e2e_shot select
e2e_update_and_decline update "Yes, Yes: the update runs to its success message" \
  "Are you sure to update firmware from\\nVer 1.0A to Ver 1.2B"
e2e_check_end "the program ends (exit code 0)" 15
e2e_identification_lines 0 2 >"$e2e_dir/expected-exec.txt"
e2e_flash_lines 2 8192 80 >>"$e2e_dir/expected-exec.txt"
e2e_exec_lines >"$e2e_dir/exec.txt"
e2e_check_lines "both drives identified, only the second one (target 2) flashed" \
  "$e2e_dir/expected-exec.txt" "$e2e_dir/exec.txt"
e2e_state_image "$e2e_dir/second.state" "$e2e_dir/programmed.bin"
e2e_check "the second drive holds the image" cmp -s "$e2e_dir/new.bin" "$e2e_dir/programmed.bin"
e2e_check "the first drive was not programmed" test ! -e "$e2e_dir/first.state"
}
e2e_each_road scenarios
