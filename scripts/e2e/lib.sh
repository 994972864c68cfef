# Shared steps of the end-to-end scenarios: the real odflash.exe, packaged
# with test images by the native odflash-pack, runs under Wine in a scratch
# folder of its own (with our simulated WNASPI32.DLL and a drive description
# when the scenario wants drives), the UI robot reads and clicks its dialogs,
# and the scenario then reads what the simulated drives received (trace) and
# hold (state files).
#
# The drives are reached by one of two roads (scripts/e2e/passthrough-host.sh):
# "aspi", Windows 98 mode with our WNASPI32.DLL beside the program, or
# "passthrough", NT mode with Wine's own pass-through to the same virtual
# drives. A scenario is written once and run on each road: the road is a
# parameter of the steps below, and the expected commands come from helpers
# that lay them out as each road carries them.
#
# Source it from a check in scripts/wine-checks/, then:
#
#   e2e_on_display "$@"          re-runs the check under a virtual display
#   e2e_session_start win98      prefix ready, Windows version set, one Wine
#                                session kept up for the whole check
#   e2e_each_road FUNCTION       FUNCTION once per road (E2E_ROADS), each
#                                time with that road's Windows version;
#                                scenario names start with the road
#   e2e_scenario NAME            fresh folder $e2e_dir for one scenario
#   e2e_image FILE SIZE VERSION  a plain test image
#   e2e_package IMAGE...         $e2e_dir/odflash.exe with these images
#   e2e_drives <<EOF ... EOF     drive description + the road's host for it
#   e2e_start [ARGS...]          odflash.exe in the background
#   e2e_robot STEP <<EOF ... EOF the UI robot runs a script
#   e2e_shot STEP                screenshot <scenario>-<step>.png
#   e2e_wait_end [SECS]          the program ends; its exit code in $e2e_exit
#   e2e_exec_lines               the SCSI commands the drives received
#   e2e_identification_lines, e2e_flash_lines, e2e_command_line
#                                the same lines as the road should carry them
#
# Every Wine and X call has a time-out; result lines are "PASS ..." and
# "FAIL ..." as scripts/test.sh counts them, and a failing step prints what
# the robot saw.

e2e_lib_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$e2e_lib_dir/../wine-env.sh"
source "$e2e_lib_dir/passthrough-host.sh"

e2e_stub="$odflash_mingw_dir/app/odflash.exe"
e2e_robot_exe="$odflash_mingw_dir/tools/ui-robot/ui-robot.exe"
e2e_gallery_exe="$odflash_mingw_dir/tools/ui-robot/dialog-gallery.exe"
e2e_layer="$odflash_mingw_dir/sim/aspi_dll/WNASPI32.DLL"
e2e_pack="$odflash_native_dir/tools/odflash-pack"
e2e_root="$ODFLASH_BUILD_DIR/e2e"
e2e_shots="$ODFLASH_BUILD_DIR/screenshots/e2e"

# The texts the program shows, as the robot prints and compares them.
e2e_select_caption="CD-ROM/RW Firmware Update"
e2e_finish_caption="FINISH  UPDATE"
e2e_warning="WARNING!! THIS PROGRAM IS PROCESSING. PLESASE DON'T TURN POWER OFF"
e2e_success_text='\nThe firmware of drive has been updated already.\nIf you do not reboot your computer, the device\ndriver of CD-ROM/RW drive may not work properly.\nPlease reboot your computer.'
# The plain message boxes carry the program's name as caption.
e2e_box_caption="odflash"

e2e_name=""
e2e_dir=""
e2e_pid=""
e2e_exit=""
e2e_with_layer=0
# The road of the drives; e2e_road_label names it in scenario names once a
# check runs its scenarios on each road.
e2e_road=aspi
e2e_road_label=""
e2e_roads_used=""

# e2e_on_display "$@": the check runs again under xvfb-run (a 24-bit screen,
# so that the colours the robot reads are the ones drawn), with an overall
# time-out of SECS (default 600).
e2e_on_display() {
  if [ "${1:-}" != "--on-display" ]; then
    exec timeout -k 10 "${E2E_CHECK_SECONDS:-600}" xvfb-run -a -s "-screen 0 1024x768x24" \
      bash "${BASH_SOURCE[1]}" --on-display
  fi
}

# e2e_require FILE...: each file exists, else a FAIL line per missing one.
e2e_require() {
  local missing=0 file
  for file in "$@"; do
    if [ ! -f "$file" ]; then
      odflash_fail "$(basename "$file") built ($file)"
      missing=1
    fi
  done
  return "$missing"
}

# e2e_session_start nt|win98: the prefix exists and reports this Windows
# version, and one Wine session runs until e2e_session_end. A session that
# is still starting its own services does not serve a second program's
# window queries reliably, so the session is started and warmed up once,
# before any scenario.
e2e_session_start() {
  local mode="$1"
  if ! odflash_wine_prefix; then
    odflash_fail "Wine prefix created in $WINEPREFIX"
    return 1
  fi
  timeout -k 5 30 wineserver -p 600 >/dev/null 2>&1
  # Without a window manager Wine draws the frames and captions itself, and
  # a crashing program must not wait on a crash dialog. Windows that no
  # window manager manages: Wine would otherwise wait two seconds for one to
  # acknowledge each window that closes.
  odflash_wine 60 reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
  odflash_wine 60 reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  odflash_wine 60 reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
    >/dev/null 2>&1
  e2e_fonts || return 1
  e2e_mode "$mode" || return 1
  unset ODFLASH_SIM_DRIVES ODFLASH_SIM_TRACE ODFLASH_SIM_STATE_DIR
  mkdir -p "$e2e_root" "$e2e_shots"
  # Warm-up: a first program, so that the session's services and desktop
  # are up before the first scenario.
  (cd "$(dirname "$e2e_robot_exe")" && odflash_wine 60 ./ui-robot.exe windows >/dev/null 2>&1)
  return 0
}

# e2e_fonts: the program's dialogs are set in Verdana, which Wine does not
# have; it falls back to a narrower font (as narrow as Tahoma), the dialogs
# come out smaller, and the progress window's warning line, wider than its
# control, is drawn clipped at both ends. Verdana is replaced by DejaVu
# Sans, which is close to its widths (on Debian it comes with fontconfig),
# else by Tahoma, so that the screenshots show the window as a user sees it.
# DejaVu Sans is drawn smoothed: text has a few shades of its colour at the
# edges.
e2e_fonts() {
  odflash_wine 60 reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Verdana /t REG_MULTI_SZ \
    /d 'DejaVu Sans\0Tahoma' /f >/dev/null 2>&1 ||
    { odflash_fail "Wine prefix: Verdana replaced by a font of its widths"; return 1; }
}

# e2e_road aspi|passthrough: the road of the next scenarios, with the Windows
# version that takes it (98 mode for ASPI, NT mode for the pass-through);
# the interfaces of an earlier pass-through scenario are removed.
e2e_road() {
  case "$1" in
    aspi) e2e_mode win98 || return 1 ;;
    passthrough) e2e_mode nt || return 1 ;;
    *) odflash_fail "unknown road $1"; return 1 ;;
  esac
  e2e_road_clear
  e2e_road="$1"
  e2e_road_label="$1"
  return 0
}

# e2e_each_road FUNCTION: the scenarios of FUNCTION on each road of
# E2E_ROADS (default: both), the road in $e2e_road.
e2e_each_road() {
  local road
  for road in ${E2E_ROADS:-aspi passthrough}; do
    e2e_road "$road" || continue
    "$1"
  done
}

# e2e_on_road ROAD...: true when the current road is one of these (for the
# few scenarios that only one road adds anything to).
e2e_on_road() {
  local road
  for road in "$@"; do [ "$road" = "$e2e_road" ] && return 0; done
  return 1
}

# e2e_road_clear: no CD-ROM interface of a pass-through scenario is left in
# the prefix.
e2e_road_clear() {
  case " $e2e_roads_used " in
    *" passthrough "*) host_road_clear >/dev/null 2>&1 ;;
  esac
  e2e_roads_used=""
}

# e2e_mode nt|win98: the Windows version the next programs see.
e2e_mode() {
  if [ "$1" = win98 ]; then
    odflash_wine_set_version win98 || { odflash_fail "prefix switched to Windows 98 mode"; return 1; }
  else
    odflash_wine_default_version
  fi
  return 0
}

# e2e_session_end: back to NT mode, the program and the session stopped.
e2e_session_end() {
  e2e_kill_program
  e2e_road_clear
  if [ -n "$e2e_sentinel_pid" ] && kill -0 "$e2e_sentinel_pid" 2>/dev/null; then
    kill "$e2e_sentinel_pid" 2>/dev/null
  fi
  odflash_wine_default_version
  odflash_wine 60 reg delete 'HKCU\Software\Wine\X11 Driver' /v Managed /f >/dev/null 2>&1
  odflash_wine_stop
  # The next check starts its own session on its own display: this one's
  # server must be gone first.
  timeout -k 5 30 wineserver -w >/dev/null 2>&1
  return 0
}

# e2e_scenario NAME: a fresh, empty scratch folder $e2e_dir for one scenario.
e2e_scenario() {
  e2e_name="${e2e_road_label:+$e2e_road_label/}$1"
  e2e_dir="$e2e_root/$e2e_name"
  e2e_pid=""
  e2e_exit=""
  e2e_with_layer=0
  rm -rf "$e2e_dir"
  mkdir -p "$e2e_dir" "$(dirname "$e2e_shots/$e2e_name")"
}

# e2e_image FILE SIZE VERSION: a plain firmware image of SIZE bytes (a byte
# pattern that differs from chunk to chunk, the same on every run) with its
# version record at offset 80: two bytes 0, then the 14-character version
# text (10-character model, 4-character firmware version).
e2e_image() {
  local file="$1" size="$2" version="$3"
  openssl enc -aes-128-ctr -nosalt -K 000102030405060708090a0b0c0d0e0f \
    -iv "$(printf '%032x' "$size")" -in /dev/zero 2>/dev/null | head -c "$size" >"$file"
  printf '\0\0%s' "$version" | dd of="$file" bs=1 seek=80 conv=notrunc status=none
}

# e2e_package IMAGE...: $e2e_dir/odflash.exe, the stub with these images
# appended by the native packaging tool (the last one given is entry 0).
e2e_package() {
  if ! "$e2e_pack" create -o "$e2e_dir/odflash.exe" "$e2e_stub" "$@" >"$e2e_dir/pack.out" 2>&1; then
    cat "$e2e_dir/pack.out"
    odflash_fail "$e2e_name: odflash-pack builds the package"
    return 1
  fi
  return 0
}

# e2e_drives: the drive description from standard input goes beside the
# program as odflash-drives.txt, with the road's host for it: our
# WNASPI32.DLL (which the program then loads instead of Wine's own ASPI
# layer), or the drives' CD-ROM interfaces for Wine's pass-through.
e2e_drives() {
  cat >"$e2e_dir/odflash-drives.txt"
  case " $e2e_roads_used " in *" $e2e_road "*) ;; *) e2e_roads_used+=" $e2e_road" ;; esac
  if ! host_road_prepare "$e2e_road" "$e2e_dir" >"$e2e_dir/host.out" 2>&1; then
    sed 's/^/    host: /' "$e2e_dir/host.out"
    odflash_fail "$e2e_name: the $e2e_road host is prepared for the drives"
    return 1
  fi
  e2e_with_layer=1
}

# e2e_start [ARGS...]: odflash.exe starts in the background, in its folder;
# what Wine prints goes to $e2e_dir/program.out (E2E_WINEDEBUG chooses Wine's
# debug channels for the program, e.g. +loaddll).
e2e_start() {
  local variables=()
  [ "$e2e_with_layer" -eq 1 ] && mapfile -t variables < <(host_road_env "$e2e_road" "$e2e_dir")
  (cd "$e2e_dir" && exec env "${variables[@]}" WINEDEBUG="${E2E_WINEDEBUG:-$WINEDEBUG}" \
     timeout -k 5 "${E2E_PROGRAM_SECONDS:-180}" wine ./odflash.exe "$@") \
    >>"$e2e_dir/program.out" 2>&1 &
  e2e_pid=$!
  e2e_exit=""
}

# e2e_wait_end [SECS]: waits up to SECS (default 20) for the program to end.
# True when it ended; its exit code is then in $e2e_exit. A program that is
# still running is stopped, and $e2e_exit reads "running".
e2e_wait_end() {
  local seconds="${1:-20}" waited=0
  [ -n "$e2e_pid" ] || { e2e_exit="not started"; return 1; }
  while kill -0 "$e2e_pid" 2>/dev/null && [ "$waited" -lt $((seconds * 10)) ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  if kill -0 "$e2e_pid" 2>/dev/null; then
    e2e_kill_program
    e2e_exit="running"
    return 1
  fi
  wait "$e2e_pid" 2>/dev/null
  e2e_exit=$?
  e2e_pid=""
  return 0
}

# e2e_kill_program: stops the scenario's program (our own background job),
# so that a failed scenario leaves no dialog for the next one to find.
e2e_kill_program() {
  if [ -n "$e2e_pid" ] && kill -0 "$e2e_pid" 2>/dev/null; then
    kill "$e2e_pid" 2>/dev/null
    wait "$e2e_pid" 2>/dev/null
  fi
  e2e_pid=""
}

# e2e_check_end NAME [SECS]: PASS when the program ends within SECS with
# exit code 0.
e2e_check_end() {
  local name="$1" seconds="${2:-20}"
  if e2e_wait_end "$seconds" && [ "$e2e_exit" = 0 ]; then
    odflash_pass "$e2e_name: $name"
  else
    tail -n 20 "$e2e_dir/program.out" 2>/dev/null | sed 's/^/    program: /'
    odflash_fail "$e2e_name: $name (exit: $e2e_exit)"
  fi
}

# The file the robot's lines of STEP go to.
e2e_robot_out() { printf '%s/robot-%s.out' "$e2e_dir" "$1"; }

# e2e_robot STEP [CHECK-NAME]: the robot runs the script on standard input.
# True when every command ran and every expectation held. With a CHECK-NAME
# the step prints its PASS or FAIL line; a failing step prints the robot's
# lines.
e2e_robot() {
  local step="$1" name="${2:-}" out status
  out="$(e2e_robot_out "$step")"
  cat >"$out.script"
  (cd "$(dirname "$e2e_robot_exe")" &&
     odflash_wine "${E2E_ROBOT_SECONDS:-120}" ./ui-robot.exe -f - <"$out.script" 2>"$out.err") \
    | tr -d '\r' >"$out"
  status=${PIPESTATUS[0]}
  if [ "$status" -ne 0 ]; then
    sed 's/^/    robot: /' "$out"
    e2e_robot_errors "$out.err"
  fi
  if [ -n "$name" ]; then
    if [ "$status" -eq 0 ]; then
      odflash_pass "$e2e_name: $name"
    else
      odflash_fail "$e2e_name: $name (robot status $status)"
    fi
  fi
  return "$status"
}

# e2e_update_and_decline STEP NAME [QUESTION]: the user's road through a
# successful update: Yes in the selection dialog, Yes to the confirmation
# question (its text checked when QUESTION is given), the success message,
# then "NO, I will restart my computer later.".
e2e_update_and_decline() {
  local step="$1" name="$2" question="${3:-}" expect=""
  [ -n "$question" ] && expect="expect-text 65535 \"$question\""
  e2e_robot "$step" "$name" <<EOF
wait-dialog "$e2e_select_caption" 60
click 1
wait-box "Are you sure" 10
$expect
click 6
wait-gone 10
wait-dialog "$e2e_finish_caption" 60
expect-text 1015 "$e2e_success_text"
click 2
wait-gone 10
EOF
}

# e2e_robot_lines STEP: what the robot printed in STEP.
e2e_robot_lines() { cat "$(e2e_robot_out "$1")" 2>/dev/null; }

# e2e_robot_errors FILE: what the robot (or Wine starting it) wrote to its
# error output, shown when a robot call failed; Wine's own fixme lines left
# out.
e2e_robot_errors() {
  [ -s "$1" ] || return 0
  tr -d '\r' <"$1" | grep -v '^[0-9a-f]*:fixme:' | tail -n 10 | sed 's/^/    robot error output: /'
}

# e2e_robot_query COMMAND: the robot runs one command; its lines go to
# standard output without the carriage returns. False (with the robot's
# exit status, lines and error output shown on standard error) when the
# robot did not run the command to the end: a check built on what it printed
# must then fail, whatever the lines say.
e2e_robot_query() {
  local err out status
  err="$(mktemp)"
  out="$( (cd "$(dirname "$e2e_robot_exe")" && odflash_wine 30 ./ui-robot.exe "$1" 2>"$err") | tr -d '\r'
          exit "${PIPESTATUS[0]}")"
  status=$?
  if [ "$status" -ne 0 ]; then
    {
      echo "    the UI robot failed on '$1' (exit status $status)"
      sed 's/^/    robot: /' <<<"$out"
      e2e_robot_errors "$err"
    } >&2
  fi
  rm -f "$err"
  printf '%s\n' "$out"
  return "$status"
}

# e2e_windows: the visible top-level windows, one line each, as
# 'window class="..." text="..."'. False when the robot failed or its listing
# is not whole (it ends with "windows listed: N"); the listing alone cannot
# tell "no window" from "no robot".
e2e_windows() {
  local listing
  listing="$(e2e_robot_query windows)" || return 1
  if ! grep -q '^windows listed: [0-9]*$' <<<"$listing"; then
    echo "    the UI robot's window listing is cut short" >&2
    return 1
  fi
  grep '^window ' <<<"$listing"
  return 0
}

# e2e_dialog_with ID: "yes" when a dialog with control ID is shown now
# (1040, the status line, is the progress window's alone), "no" when none
# is; false when the robot failed.
e2e_dialog_with() {
  local answer
  answer="$(e2e_robot_query "has-dialog-with $1")" || return 1
  answer="$(sed -n "s/^dialog with control $1: \(yes\|no\)\$/\1/p" <<<"$answer")"
  if [ -z "$answer" ]; then
    echo "    the UI robot gave no answer for control $1" >&2
    return 1
  fi
  echo "$answer"
}

# e2e_has_dialog_with ID / e2e_lacks_dialog_with ID: true only when the robot
# ran and saw such a dialog / saw none.
e2e_has_dialog_with() { [ "$(e2e_dialog_with "$1")" = yes ]; }
e2e_lacks_dialog_with() { [ "$(e2e_dialog_with "$1")" = no ]; }

# e2e_check_dialogs NAME COUNT [CAPTION]: PASS when the robot lists exactly
# COUNT dialogs (and, with CAPTION, one of them has this caption); FAIL when
# they differ or the robot failed.
e2e_check_dialogs() {
  local name="$1" count="$2" caption="${3:-}" windows
  if ! windows="$(e2e_windows)"; then
    odflash_fail "$e2e_name: $name (the window listing failed)"
    return 1
  fi
  if [ "$(grep -c 'class="#32770"' <<<"$windows")" -eq "$count" ] &&
     { [ -z "$caption" ] || grep -qF "class=\"#32770\" text=\"$caption\"" <<<"$windows"; }; then
    odflash_pass "$e2e_name: $name"
    return 0
  fi
  sed 's/^/    /' <<<"$windows"
  odflash_fail "$e2e_name: $name"
  return 1
}

# e2e_shot STEP: a screenshot of the whole (virtual) screen.
e2e_shot() {
  timeout -k 5 30 import -window root "$e2e_shots/$e2e_name-$1.png" 2>/dev/null
}

# A restart sentinel: another program with a window in the same Wine
# session (the dialog gallery's error message). A restart ordered through
# ExitWindowsEx ends the session's programs that own windows, so the
# sentinel is gone after "YES, Reboot now." and still there after "NO".
e2e_sentinel_pid=""
e2e_sentinel_text="restart sentinel"

e2e_sentinel_start() {
  (cd "$(dirname "$e2e_gallery_exe")" &&
     exec timeout -k 5 120 wine ./dialog-gallery.exe message 2 140 "$e2e_sentinel_text") \
    >"$e2e_dir/sentinel.out" 2>&1 &
  e2e_sentinel_pid=$!
  e2e_robot sentinel-up <<EOF
wait-dialog "ERROR" 30
expect-text 1015 "$e2e_sentinel_text"
EOF
}

# e2e_sentinel_gone SECS: true when the sentinel ends within SECS.
e2e_sentinel_gone() {
  local waited=0
  while kill -0 "$e2e_sentinel_pid" 2>/dev/null && [ "$waited" -lt $(($1 * 10)) ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  ! kill -0 "$e2e_sentinel_pid" 2>/dev/null
}

# e2e_sentinel_close: closes the sentinel with its OK button (true when it
# was still there to be closed).
e2e_sentinel_close() {
  kill -0 "$e2e_sentinel_pid" 2>/dev/null || return 1
  e2e_robot sentinel-close <<EOF
wait-dialog "ERROR" 10
expect-text 1015 "$e2e_sentinel_text"
click 1
wait-gone 10
EOF
  local status=$?
  e2e_sentinel_gone 10 || kill "$e2e_sentinel_pid" 2>/dev/null
  wait "$e2e_sentinel_pid" 2>/dev/null
  e2e_sentinel_pid=""
  return "$status"
}

# e2e_trace: the trace file of the simulated layer, beside the DLL.
e2e_trace() { printf '%s/odflash-trace.txt' "$e2e_dir"; }

# e2e_exec_lines [TRACE]: the commands the drives received, whichever road
# they came by, one a line, as
#   ha=H target=T flags=0xFF cdb=... len=N status=0xSS
# with, on the pass-through road, the record's direction and time-out as the
# host received them: " dir=to_device|from_device timeout_ms=N".
e2e_exec_lines() {
  local trace="${1:-$(e2e_trace)}"
  [ -f "$trace" ] || return 0
  sed -n -E 's/^(SC_EXEC_SCSI_CMD|SG_IO) (ha=[0-9]+ target=[0-9]+) lun=[0-9]+ (flags=0x[0-9A-F]+ cdb=[0-9A-F]+ len=[0-9]+ status=0x[0-9A-F]+) asc=0x[0-9A-F]+ ascq=0x[0-9A-F]+( dir=[a-z_]+ timeout_ms=[0-9]+)?.*/\2 \3\4/p' \
    "$trace"
}

# e2e_command_line KIND TARGET STATUS [OFFSET LENGTH | MODE]: one command as
# e2e_exec_lines shows it on the current road (adapter 0). KIND is inquiry
# (56 bytes), info (the 16-byte vendor information block), write or read
# (LENGTH bytes of the buffer at OFFSET), or order (the update order with
# MODE, 80 or 40, without data). Byte 1 of the vendor commands is 0x6C on
# the ASPI road and 0x0C on the pass-through road; the directions and
# time-outs are those the pass-through record carries.
e2e_command_line() {
  local kind="$1" target="$2" status="$3" lun_byte=6C flags cdb length dir seconds
  [ "$e2e_road" = passthrough ] && lun_byte=0C
  case "$kind" in
    inquiry) flags=0x48 cdb=120000003800000000000000 length=56 dir=from_device seconds=1 ;;
    info) flags=0x48 cdb="33${lun_byte}F0000000000010000000" length=16 dir=from_device seconds=10 ;;
    write|read)
      length=$(($5))
      if [ "$kind" = write ]; then flags=0x50 dir=to_device; else flags=0x48 dir=from_device; fi
      cdb="$(printf '33%s%s%06X00%04X565458' "$lun_byte" "$([ "$kind" = write ] && echo F1 || echo F2)" \
        "$(($4))" "$length")"
      seconds=30 ;;
    order) flags=0x40 cdb="33${lun_byte}F1000000${4}0000565458" length=0 dir=from_device seconds=30 ;;
    *) echo "unknown command kind $kind" >&2; return 1 ;;
  esac
  printf 'ha=0 target=%s flags=%s cdb=%s len=%d status=%s' "$target" "$flags" "$cdb" "$length" "$status"
  [ "$e2e_road" = passthrough ] && printf ' dir=%s timeout_ms=%d' "$dir" $((seconds * 1000))
  printf '\n'
}

# e2e_identification_lines TARGET...: what identification sends, one drive
# after the other: INQUIRY for 56 bytes, then the vendor information block.
e2e_identification_lines() {
  local target
  for target in "$@"; do
    e2e_command_line inquiry "$target" 0x01
    e2e_command_line info "$target" 0x01
  done
}

# e2e_flash_lines TARGET SIZE MODE: what a clean update of a SIZE-byte image
# sends to the drive: each 1024-byte chunk (the last one shorter) written and
# read back at its offset, then the update order with MODE (80 or 40).
e2e_flash_lines() {
  local target="$1" size="$2" mode="$3" offset=0 length
  while [ "$offset" -lt "$size" ]; do
    length=$((size - offset))
    [ "$length" -gt 1024 ] && length=1024
    e2e_command_line write "$target" 0x01 "$offset" "$length"
    e2e_command_line read "$target" 0x01 "$offset" "$length"
    offset=$((offset + length))
  done
  e2e_command_line order "$target" 0x01 "$mode"
}

# e2e_check_lines NAME EXPECTED-FILE ACTUAL-FILE: PASS when both list the
# same lines; otherwise the first differences are shown.
e2e_check_lines() {
  local name="$1" expected="$2" actual="$3"
  if cmp -s "$expected" "$actual"; then
    odflash_pass "$e2e_name: $name"
  else
    echo "    expected $(wc -l <"$expected") lines, got $(wc -l <"$actual"); first differences:"
    diff "$expected" "$actual" | head -n 12 | sed 's/^/    /'
    odflash_fail "$e2e_name: $name"
  fi
}

# e2e_state_field FILE NAME: a header field of a drive's state file
# ("program_count", "update_mode", "version" ...).
e2e_state_field() {
  [ -f "$1" ] || return 0
  head -c 4096 "$1" | tr -d '\0' | sed -n "s/^$2 //p" | head -n 1
}

# e2e_state_image FILE OUT: the programmed image that a state file holds.
e2e_state_image() {
  local size
  size="$(e2e_state_field "$1" image)"
  [ -n "$size" ] || return 1
  tail -c "$size" "$1" >"$2"
}

# e2e_hex TEXT: the bytes of TEXT as the state file writes them.
e2e_hex() { printf '%s' "$1" | od -An -tx1 | tr -d ' \n'; }

# e2e_check NAME COMMAND...: PASS when the command succeeds.
e2e_check() {
  local name="$1"; shift
  if "$@"; then odflash_pass "$e2e_name: $name"; else odflash_fail "$e2e_name: $name"; fi
}
