#!/usr/bin/env bash
# The command line of the real odflash.exe, end to end under Wine on each
# road (98 mode with our simulated ASPI layer, NT mode with Wine's
# pass-through to the same simulated drive):
#  - "/4k" programs with the update order's mode 0x40; "/4K" (capital K)
#    sends mode 0x80;
#  - "x SCR" runs the update with no progress window at any time, to the
#    success message;
#  - "/LOG FILE" creates the log file beside the program, named after the
#    program's file name up to its first "." (in a folder "v1.2", still
#    "v1.2/odflash.log"), emptying a file that was there, and it stays empty;
#  - "/LOG SCR" opens the blank "Debug Window" at the top left corner, there
#    is no progress window, and the debug window is gone when the result
#    shows; "/log scr" in lower case is the same mode;
#  - "/LOG" alone and "/LOG FILES" show "Parameter Incorrect" and end, before
#    any drive is looked for (on the pass-through road, whose host notes
#    nothing before the first command: no command reached the drive);
#  - "/vbl972" asks the question with the whole version texts.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"
e2e_on_display "$@"
trap 'e2e_session_end' EXIT

e2e_require "$e2e_stub" "$e2e_robot_exe" "$e2e_layer" "$e2e_pack" "$host_road_preload" "$host_road_cdroms" || exit 0
e2e_session_start win98 || exit 0

# setup NAME [FAULT [FOLDER]]: a package with "OD-5224S  1.2B" (4 KiB) and a
# drive at "1.0A", with an optional fault line; with a FOLDER, the program
# and its drive lie in that folder of the scenario's folder ($e2e_dir).
setup() {
  e2e_scenario "9-$1"
  if [ -n "${3:-}" ]; then
    e2e_dir="$e2e_dir/$3"
    mkdir -p "$e2e_dir"
  fi
  e2e_image "$e2e_dir/new.bin" 4096 "OD-5224S  1.2B"
  e2e_package "$e2e_dir/new.bin" || return 1
  e2e_drives <<EOF || return 1
drive adapter=0 target=1 vendor="ODSIM" product="CDRW OD-5224S" revision="1.00" model="OD-5224S" version="1.0A" state="drive.state"
${2:-}
EOF
}

# confirm: Yes in the selection dialog and Yes to the question.
confirm_script() {
  cat <<EOF
wait-dialog "$e2e_select_caption" 60
click 1
wait-box "Are you sure" 10
click 6
wait-gone 10
EOF
}

# order_modes: the mode bytes of the update orders in the trace.
order_modes() {
  e2e_exec_lines | sed -n -E 's/.* flags=0x40 cdb=33[0-9A-F]{2}F1000000(..)0000565458 len=0 .*/\1/p' | sort -u \
    | tr '\n' ' '
}

# no_progress_until CAPTION SECS: polls the windows until a dialog with this
# caption shows; true when it did and no progress window (the dialog with
# the status line 1040) was seen on the way. A poll in which the robot
# failed saw nothing, so it makes the answer false as well.
no_progress_until() {
  local caption="$1" seconds="$2" start=$SECONDS progress windows
  progress_seen=0
  while [ $((SECONDS - start)) -lt "$seconds" ]; do
    progress="$(e2e_dialog_with 1040)" || { progress_seen="robot failed"; return 1; }
    [ "$progress" = yes ] && progress_seen=1
    windows="$(e2e_windows)" || { progress_seen="robot failed"; return 1; }
    if grep -qF "class=\"#32770\" text=\"$caption\"" <<<"$windows"; then
      [ "$progress_seen" = 0 ]
      return
    fi
    sleep 0.2
  done
  return 1
}

scenarios() {
# ---------------------------------------------------------------- /4k, /4K
if setup 4k; then
  e2e_start /4k
  e2e_robot update "/4k: the update runs to its success message" <<EOF
$(confirm_script)
wait-dialog "$e2e_finish_caption" 60
click 2
wait-gone 10
EOF
  e2e_check_end "the program ends (exit code 0)" 15
  e2e_check "/4k: the update order goes out with mode 0x40" test "$(order_modes)" = "40 "
  e2e_check "/4k: the drive was programmed in mode 0x40" \
    test "$(e2e_state_field "$e2e_dir/drive.state" update_mode)" = 64
fi

# (The order is refused, so the run ends without the drive's 10 s.)
if setup 4K-capital "fault drive=0 kind=update effect=check times=-1"; then
  e2e_start /4K
  e2e_robot update "/4K: the run ends with the order's failure" <<EOF
$(confirm_script)
wait-dialog "ERROR" 60
expect-text 1015 "\r\n BIOS UPDATE ERROR!!"
click 1
wait-gone 10
EOF
  e2e_check_end "the program ends (exit code 0)" 15
  e2e_check "/4K: the update order goes out with mode 0x80" test "$(order_modes)" = "80 "
fi

# ---------------------------------------------------------------- x SCR
if setup x-SCR; then
  e2e_start x SCR
  e2e_robot confirm <<<"$(confirm_script)"
  if no_progress_until "$e2e_finish_caption" 60; then
    odflash_pass "$e2e_name: the update runs with no progress window, to the success message"
  else
    e2e_windows | sed 's/^/    /'
    odflash_fail "$e2e_name: the update runs with no progress window, to the success message (progress window seen: $progress_seen)"
  fi
  e2e_shot finish
  e2e_robot finish "success message" <<EOF
wait-dialog "$e2e_finish_caption" 10
expect-text 1015 "$e2e_success_text"
click 2
wait-gone 10
EOF
  e2e_check_end "the program ends (exit code 0)" 15
  e2e_identification_lines 1 >"$e2e_dir/expected-exec.txt"
  e2e_flash_lines 1 4096 80 >>"$e2e_dir/expected-exec.txt"
  e2e_exec_lines >"$e2e_dir/exec.txt"
  e2e_check_lines "the drive received the chunks and the order 0x80" \
    "$e2e_dir/expected-exec.txt" "$e2e_dir/exec.txt"
fi

# ---------------------------------------------------------------- /LOG FILE
if setup log-file "" v1.2; then
  # The program in a folder named "v1.2" (Wine passes the program's whole
  # path as argument 0): the name is taken up to the first "." of the file
  # name, so the log file is "v1.2/odflash.log"; the dot of the folder plays
  # no part (it must not give ".../v1.log" beside the folder).
  scenario_dir="$(dirname "$e2e_dir")"
  log="$e2e_dir/odflash.log"
  echo "left from an earlier run" >"$log"
  e2e_start /LOG FILE
  e2e_robot select "the selection dialog opens" <<EOF
wait-dialog "$e2e_select_caption" 60
EOF
  e2e_check "the log file $(basename "$log") exists and is empty while the program runs" \
    test -f "$log" -a ! -s "$log"
  e2e_robot no <<EOF
wait-dialog "$e2e_select_caption" 10
click 2
wait-gone 10
EOF
  e2e_check_end "the program ends (exit code 0)" 15
  e2e_check "the log file is still empty at the end" test -f "$log" -a ! -s "$log"
  e2e_check "no other log file (v1.log beside the folder, .log)" \
    test ! -e "$scenario_dir/v1.log" -a ! -e "$e2e_dir/.log" -a ! -e "$scenario_dir/.log"
fi

# ---------------------------------------------------------------- /LOG SCR
if setup log-scr "fault drive=0 kind=update effect=check times=-1"; then
  e2e_start /LOG SCR
  e2e_robot debug "the blank \"Debug Window\" opens at the top left corner" <<EOF
wait-dialog "Debug Window" 60
expect-caption "Debug Window"
expect-at 0 0
expect-text 1033 ""
expect-fills 1033
wait-dialog "$e2e_select_caption" 60
EOF
  e2e_shot debug-window
  e2e_robot confirm <<<"$(confirm_script)"
  if no_progress_until ERROR 60; then
    odflash_pass "$e2e_name: no progress window while the update runs"
  else
    e2e_windows | sed 's/^/    /'
    odflash_fail "$e2e_name: no progress window while the update runs (progress window seen: $progress_seen)"
  fi
  e2e_shot result
  if windows="$(e2e_windows)" && grep -q 'text="ERROR"' <<<"$windows" \
     && ! grep -q 'text="Debug Window"' <<<"$windows"; then
    odflash_pass "$e2e_name: the debug window is gone when the result shows"
  else
    sed 's/^/    /' <<<"$windows"
    odflash_fail "$e2e_name: the debug window is gone when the result shows"
  fi
  e2e_robot result "the result: \"\\r\\n BIOS UPDATE ERROR!!\"" <<EOF
wait-dialog "ERROR" 10
expect-text 1015 "\r\n BIOS UPDATE ERROR!!"
click 1
wait-gone 10
EOF
  e2e_check_end "the program ends (exit code 0)" 15
  e2e_check "no log file in debug-window mode" test ! -e "$e2e_dir/odflash.log"
fi

if setup log-scr-lower; then
  e2e_start /log scr
  e2e_robot debug "\"/log scr\" opens the debug window too" <<EOF
wait-dialog "Debug Window" 60
wait-dialog "$e2e_select_caption" 60
click 2
wait-gone 10
EOF
  e2e_check_end "the program ends after No (exit code 0)" 15
fi

# ---------------------------------------------------------------- refused
for args in "/LOG" "/LOG FILES"; do
  name="${args// /-}"
  setup "refused${name//\//-}" || continue
  # shellcheck disable=SC2086
  e2e_start $args
  e2e_robot box "\"$args\": the message box \"Parameter Incorrect\"" <<EOF
wait-box "Parameter Incorrect" 60
expect-caption "$e2e_box_caption"
expect-text 65535 "Parameter Incorrect"
expect-text 1 "OK"
EOF
  e2e_shot box
  e2e_robot ok <<EOF
wait-box "Parameter Incorrect" 10
click 1
wait-gone 10
EOF
  e2e_check_end "the program ends (exit code 0)" 15
  if e2e_on_road aspi; then
    e2e_check "no drive was looked for (no trace), no log file" \
      test ! -e "$(e2e_trace)" -a ! -e "$e2e_dir/odflash.log"
  else
    e2e_check "no command reached the drive, no log file" \
      test -z "$(e2e_exec_lines)" -a ! -e "$e2e_dir/odflash.log"
  fi
done

# ---------------------------------------------------------------- /vbl972
if setup vbl972; then
  e2e_start /vbl972
  e2e_robot question "\"/vbl972\": the question with the whole version texts" <<EOF
wait-dialog "$e2e_select_caption" 60
click 1
wait-box "Are you sure" 10
expect-text 65535 "Are you sure to update firmware from\nOD-5224S  1.0A to OD-5224S  1.2B"
EOF
  e2e_shot question
  e2e_robot no <<EOF
wait-box "Are you sure" 10
click 7
wait-gone 10
wait-dialog "$e2e_select_caption" 10
click 2
wait-gone 10
EOF
  e2e_check_end "the program ends (exit code 0)" 15
fi
}
e2e_each_road scenarios
