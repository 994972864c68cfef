#!/usr/bin/env bash
# The user gives up in the selection dialog of the real odflash.exe, under
# Wine on each road (98 mode with our simulated ASPI layer, NT mode with
# Wine's pass-through to the same simulated drive): "No" at once; "Yes", then
# "No" to the question (the dialog stays as it was), then "No"; the Escape
# key; the close box. Each time the program ends by itself with exit code 0,
# without any message, and the drive received the identification only.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"
e2e_on_display "$@"
trap 'e2e_session_end' EXIT

e2e_require "$e2e_stub" "$e2e_robot_exe" "$e2e_layer" "$e2e_pack" "$host_road_preload" "$host_road_cdroms" || exit 0
e2e_session_start win98 || exit 0

# cancel_scenario NAME: a package and a matching drive; the robot script on
# standard input gives up; the program must end without a message.
cancel_scenario() {
  local name="$1" script
  script="$(cat)"
  e2e_scenario "7-$name"
  e2e_image "$e2e_dir/new.bin" 8192 "OD-5224S  1.2B"
  e2e_package "$e2e_dir/new.bin" || return
  e2e_drives <<'EOF' || return
drive adapter=0 target=1 vendor="ODSIM" product="CDRW OD-5224S" revision="1.00" model="OD-5224S" version="1.0A" completion=later
EOF
  e2e_start
  e2e_robot cancel "$name: the selection dialog closes" <<<"$script"
  # A message would keep the program waiting for a click.
  e2e_check_end "the program ends by itself, without a message (exit code 0)" 15
  e2e_check_dialogs "no window left after the end" 0
  e2e_identification_lines 1 >"$e2e_dir/expected-exec.txt"
  e2e_exec_lines >"$e2e_dir/exec.txt"
  e2e_check_lines "the drive received the identification only" \
    "$e2e_dir/expected-exec.txt" "$e2e_dir/exec.txt"
}

scenarios() {
cancel_scenario no <<EOF
wait-dialog "$e2e_select_caption" 60
click 2
wait-gone 10
EOF

cancel_scenario no-to-question <<EOF
wait-dialog "$e2e_select_caption" 60
click 1
wait-box "Are you sure" 10
expect-text 65535 "Are you sure to update firmware from\nVer 1.0A to Ver 1.2B"
click 7
wait-gone 10
wait-dialog "$e2e_select_caption" 10
expect-open
expect-combo 1000 "CDRW OD-5224S   "
expect-text 1025 "OD-5224S  1.0A"
expect-text 1028 "OD-5224S  1.2B"
expect-enabled 1 1
click 2
wait-gone 10
EOF

cancel_scenario escape <<EOF
wait-dialog "$e2e_select_caption" 60
key escape
wait-gone 10
EOF

cancel_scenario close-box <<EOF
wait-dialog "$e2e_select_caption" 60
close
wait-gone 10
EOF
}
e2e_each_road scenarios
