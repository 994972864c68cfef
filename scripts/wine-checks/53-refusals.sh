#!/usr/bin/env bash
# The ways the real odflash.exe refuses to update before the selection
# dialog, under Wine on each road (98 mode with our simulated ASPI layer, NT
# mode with Wine's pass-through to the same simulated drives):
#  - no drive matches the package: "\r\nModel name is mismatch!!", caption
#    "ERROR"; the drive received the identification only;
#  - the only drive is the DOS-only model "K52R-T    " below "115K": the
#    message box "This drive must be updated in DOS !!" and no selection
#    dialog; nothing written; the same drive at "115K" is offered;
#  - one byte of the package changed: "\r\nThis file maybe damage please get
#    new one!", and no command reached the drive (on the ASPI road the trace
#    also shows that drives were looked for; the pass-through host sees no
#    request before the first command).
# Each message is the only window, OK ends the program with exit code 0.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"
e2e_on_display "$@"
trap 'e2e_session_end' EXIT

e2e_require "$e2e_stub" "$e2e_robot_exe" "$e2e_layer" "$e2e_pack" "$host_road_preload" "$host_road_cdroms" || exit 0
e2e_session_start win98 || exit 0

# only_window CAPTION: the dialog with this caption is the only one shown.
only_window() {
  e2e_check_dialogs "\"$1\" is the only window (no selection dialog)" 1 "$1"
}

# ends_cleanly: the program ends with 0 and leaves no window.
ends_cleanly() {
  e2e_check_end "the program ends (exit code 0)" 15
  e2e_check_dialogs "no window left after the end" 0
}

# identification_only TARGET: the drive received INQUIRY and the vendor
# information request, nothing else.
identification_only() {
  e2e_identification_lines "$1" >"$e2e_dir/expected-exec.txt"
  e2e_exec_lines >"$e2e_dir/exec.txt"
  e2e_check_lines "the drive received the identification only" \
    "$e2e_dir/expected-exec.txt" "$e2e_dir/exec.txt"
}

# error_shown_then_ok TEXT: the message dialog "ERROR" alone on screen, with
# "\r\n" + TEXT in light red and OK as its only button; OK ends the program.
error_shown_then_ok() {
  e2e_robot shown "\"ERROR\": \"\\r\\n$1\", OK alone" <<EOF
wait-dialog "ERROR" 60
expect-text 1015 "\r\n$1"
expect-text 1 "OK"
expect-visible 1 1
expect-visible 2 0
expect-colour 1015 FFAAAA
EOF
  e2e_shot message
  only_window "ERROR"
  e2e_robot ok <<EOF
wait-dialog "ERROR" 10
click 1
wait-gone 10
EOF
  ends_cleanly
}

scenarios() {
# ---------------------------------------------------------------- scenario 4
e2e_scenario 4-mismatch
e2e_image "$e2e_dir/new.bin" 8192 "OD-5224S  1.2B"
e2e_package "$e2e_dir/new.bin" || return
e2e_drives <<'EOF' || return
drive adapter=0 target=1 vendor="OTHERSIM" product="CDRW OD-4012X" revision="2.00" model="OD-4012X" version="1.9Z"
EOF
e2e_start
error_shown_then_ok "Model name is mismatch!!"
identification_only 1

# ---------------------------------------------------------------- scenario 5
e2e_scenario 5-dos-only
e2e_image "$e2e_dir/new.bin" 8192 "K52R-T    116A"
e2e_package "$e2e_dir/new.bin" || return
e2e_drives <<'EOF' || return
drive adapter=0 target=1 vendor="ODSIM" product="CD-RW K52R-T" revision="1.00" model="K52R-T" version="114Z"
EOF
e2e_start
e2e_robot shown "message box \"This drive must be updated in DOS !!\" with OK" <<EOF
wait-box "This drive must be updated in DOS !!" 60
expect-caption "$e2e_box_caption"
expect-text 65535 "This drive must be updated in DOS !!"
expect-text 1 "OK"
EOF
e2e_shot message
only_window "$e2e_box_caption"
e2e_robot ok <<EOF
wait-box "This drive must be updated in DOS !!" 10
click 1
wait-gone 10
EOF
ends_cleanly
identification_only 1

# The same model at "115K" is not refused: the selection dialog offers it.
e2e_scenario 5-dos-only-115K
e2e_image "$e2e_dir/new.bin" 8192 "K52R-T    116A"
e2e_package "$e2e_dir/new.bin" || return
e2e_drives <<'EOF' || return
drive adapter=0 target=1 vendor="ODSIM" product="CD-RW K52R-T" revision="1.00" model="K52R-T" version="115K"
EOF
e2e_start
e2e_robot offered "a K52R-T at 115K is offered in the selection dialog" <<EOF
wait-dialog "$e2e_select_caption" 60
expect-text 1025 "K52R-T    115K"
expect-text 1028 "K52R-T    116A"
click 2
wait-gone 10
EOF
ends_cleanly

# ---------------------------------------------------------------- scenario 6
e2e_scenario 6-damaged
e2e_image "$e2e_dir/new.bin" 8192 "OD-5224S  1.2B"
e2e_package "$e2e_dir/new.bin" || return
# One byte of the image inside the package, changed.
where=$(($(stat -c %s "$e2e_dir/odflash.exe") - 4000))
byte="$(od -An -tu1 -j "$where" -N1 "$e2e_dir/odflash.exe" | tr -d ' ')"
printf "\\$(printf '%03o' $(((byte + 1) % 256)))" \
  | dd of="$e2e_dir/odflash.exe" bs=1 seek="$where" conv=notrunc status=none
e2e_drives <<'EOF' || return
drive adapter=0 target=1 vendor="ODSIM" product="CDRW OD-5224S" revision="1.00" model="OD-5224S" version="1.0A"
EOF
e2e_start
error_shown_then_ok "This file maybe damage please get new one!"
e2e_exec_lines >"$e2e_dir/exec.txt"
if e2e_on_road aspi; then
  name="drives were looked for, but no command reached the drive"
  looked='^SC_GET_DEV_TYPE '
else
  name="the drive's device was set up, but no command reached the drive"
  looked='^# device '
fi
if [ ! -s "$e2e_dir/exec.txt" ] && grep -q "$looked" "$(e2e_trace)" 2>/dev/null; then
  odflash_pass "$e2e_name: $name"
else
  sed 's/^/    trace: /' "$(e2e_trace)" 2>/dev/null | head -n 20
  odflash_fail "$e2e_name: $name"
fi
}
e2e_each_road scenarios
