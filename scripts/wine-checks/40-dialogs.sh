#!/usr/bin/env bash
# The dialogs of the program under Wine, each shown by the dialog gallery
# with sample data and examined from outside by the UI robot, as a user
# would see and use them: captions, texts, button texts, enabled and visible
# states, positions against the templates, colours on screen, the restart
# layout of the message dialog, the selection dialog's list and stepping,
# the progress window's blinking colours and bar, the debug window. Every
# scene leaves a screenshot in $ODFLASH_BUILD_DIR/screenshots/.
#
# Prints one PASS or FAIL line per check, with the robot's own lines
# (indented) in front of it.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/../wine-env.sh"

if [ "${1:-}" != "--on-display" ]; then
  # A 24-bit screen, so that the colours the robot reads are the ones drawn.
  exec timeout -k 5 900 xvfb-run -a -s "-screen 0 1024x768x24" \
    bash "${BASH_SOURCE[0]}" --on-display
fi

tools="$odflash_mingw_dir/tools/ui-robot"
gallery_exe="$tools/dialog-gallery.exe"
robot_exe="$tools/ui-robot.exe"
shots="$ODFLASH_BUILD_DIR/screenshots"
work="$(mktemp -d)"
trap 'odflash_wine_stop; rm -rf "$work"' EXIT
mkdir -p "$shots"

for file in "$gallery_exe" "$robot_exe"; do
  if [ ! -f "$file" ]; then
    odflash_fail "$(basename "$file") built"
    exit 0
  fi
done
if ! odflash_wine_prefix; then
  odflash_fail "Wine prefix created in $WINEPREFIX"
  exit 0
fi
# Without a window manager Wine draws the frames and captions itself (so the
# screenshots show them), and a crashing program must not wait on a dialog.
odflash_wine 60 reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
odflash_wine 60 reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
  >/dev/null 2>&1

caption_select="CD-ROM/RW Firmware Update"
gallery_pid=""

# gallery ARGS...: shows a dialog; its output goes to $work/gallery.out.
gallery() {
  (cd "$tools" && odflash_wine 120 ./dialog-gallery.exe "$@" >"$work/gallery.out" 2>/dev/null) &
  gallery_pid=$!
}

# The file the robot's output for check NAME goes to.
out_of() { printf '%s/%s.out' "$work" "$(printf '%s' "$1" | tr -c 'A-Za-z0-9' '-')"; }

# robot NAME: runs the robot script on standard input; PASS when every
# command ran and every expectation held. The robot's lines go to
# $work/NAME.out and, indented, to the output.
robot() {
  local name="$1" out
  out="$(out_of "$name")"
  cat >"$out.script"
  (cd "$tools" && odflash_wine 120 ./ui-robot.exe -f - <"$out.script" 2>"$out.err") \
    | tr -d '\r' >"$out"
  local status=${PIPESTATUS[0]}
  sed 's/^/    /' "$out"
  # A robot that could not run at all says why only on its error output.
  if [ "$status" -ne 0 ]; then
    echo "    robot exit status $status"
    tr -d '\r' <"$out.err" | grep -v '^[0-9a-f]*:fixme:' | tail -n 10 | sed 's/^/    robot error output: /'
  fi
  odflash_check "$name" test "$status" -eq 0
}

# shot NAME [ROBOT-OUTPUT]: a screenshot of the whole screen, and one cut to
# the dialog when the robot's output names its "screen-rect".
shot() {
  local name="$1" from="${2:-}" out=""
  import -window root "$shots/$name-screen.png" 2>/dev/null
  [ -n "$from" ] && out="$(out_of "$from")"
  if [ -n "$out" ] && grep -q '^screen-rect ' "$out" 2>/dev/null; then
    read -r _ left top right bottom < <(grep '^screen-rect ' "$out" | tail -n 1)
    [ "$left" -lt 0 ] && left=0
    [ "$top" -lt 0 ] && top=0
    convert "$shots/$name-screen.png" -crop "$((right - left))x$((bottom - top))+$left+$top" \
      +repage "$shots/$name.png" 2>/dev/null
  fi
}

# gallery_result NAME EXPECTED-LINE...: the gallery ends and printed these
# lines (in this order, among others).
gallery_result() {
  local name="$1"; shift
  local waited=0
  while kill -0 "$gallery_pid" 2>/dev/null && [ "$waited" -lt 300 ]; do
    sleep 0.1; waited=$((waited + 1))
  done
  if kill -0 "$gallery_pid" 2>/dev/null; then
    # A scene that went wrong leaves its dialog open: close it, so that the
    # next scene's robot cannot find it.
    odflash_wine 30 taskkill /f /im dialog-gallery.exe >/dev/null 2>&1
  fi
  wait "$gallery_pid" 2>/dev/null
  local out
  out="$(tr -d '\r' <"$work/gallery.out")"
  printf '%s\n' "$out" | sed 's/^/    gallery: /'
  local line missing=""
  for line in "$@"; do
    grep -qxF -- "$line" <<<"$out" || missing+=" [$line]"
  done
  if [ -z "$missing" ]; then odflash_pass "$name"; else odflash_fail "$name: missing$missing"; fi
}

# ---------------------------------------------------------------- message dialog
# Error message, icon 140: caption, text in light red, one OK button at its
# template place (and the hidden CANCEL one at its own), topmost.
gallery message 2 140 '\r\nModel name is mismatch!!'
robot "message dialog: error caption, text, colour, single OK button" <<'EOF'
wait-dialog "ERROR" 60
expect-caption "ERROR"
expect-text 1015 "\r\nModel name is mismatch!!"
expect-text 1 "OK"
expect-visible 1 1
expect-enabled 1 1
expect-visible 2 0
expect-text 2 "CANCEL"
dialog-units 224 60
expect-dlu 1015 2 0 220 45
expect-dlu 1 188 46 34 11
expect-dlu 2 153 46 34 11
expect-exstyle 8 8
expect-style 00C80000 00C80000
expect-colour 1015 FFAAAA
expect-no-colour 1015 BEBEFF
client
rect 1
rect 2
screen-rect
EOF
first="message dialog: error caption, text, colour, single OK button"
shot message-error "$first"
# The template places in pixels, for the restart layout below.
read -r _ _ ok_left ok_top ok_right ok_bottom < <(grep '^rect 1 ' "$(out_of "$first")")
read -r _ _ cancel_left cancel_top cancel_right cancel_bottom < <(grep '^rect 2 ' "$(out_of "$first")")
read -r _ client_width _ < <(grep '^client ' "$(out_of "$first")")
robot "message dialog: OK closes it" <<'EOF'
wait-dialog "ERROR" 10
click 1
wait-gone 10
EOF
gallery_result "message dialog: OK gives IDOK" "result 1"

# Icon 139 and the Escape key: IDCANCEL.
gallery message 2 139 '\r\nCD-ROM/RW drive not found!!'
robot "message dialog: Escape closes the error" <<'EOF'
wait-dialog "ERROR" 60
expect-text 1015 "\r\nCD-ROM/RW drive not found!!"
expect-visible 2 0
key escape
wait-gone 10
EOF
gallery_result "message dialog: Escape gives IDCANCEL" "result 2"

# The success message with icon 141: the restart question. Both buttons
# shown and widened: CANCEL from 10 pixels off the left edge to its old right
# edge less 90, OK from its old left edge less 90 to 10 pixels off the right.
success='\nThe firmware of drive has been updated already.\nIf you do not reboot your computer, the device\ndriver of CD-ROM/RW drive may not work properly.\nPlease reboot your computer.'
gallery message 1 141 "$success"
if [ -n "${ok_left:-}" ] && [ -n "${cancel_left:-}" ] && [ -n "${client_width:-}" ]; then
  restart_rects="expect-rect 2 10 $cancel_top $((cancel_right - 90)) $cancel_bottom
expect-rect 1 $((ok_left - 90)) $ok_top $((client_width - 10)) $ok_bottom"
else
  restart_rects="# (template places unknown: the first scene failed)"
fi
robot "message dialog: restart question layout and texts" <<EOF
wait-dialog "FINISH  UPDATE" 60
expect-caption "FINISH  UPDATE"
expect-text 1015 "$success"
expect-visible 1 1
expect-visible 2 1
expect-text 1 "YES, Reboot now."
expect-text 2 "NO, I will restart my computer later."
$restart_rects
expect-colour 1015 BEBEFF
expect-no-colour 1015 FFAAAA
rect 1
rect 2
screen-rect
EOF
shot message-restart "message dialog: restart question layout and texts"
robot "message dialog: YES, Reboot now." <<'EOF'
wait-dialog "FINISH  UPDATE" 10
click 1
wait-gone 10
EOF
gallery_result "message dialog: YES gives IDOK" "result 1"

gallery message 1 141 "$success"
robot "message dialog: the close box answers the restart question" <<'EOF'
wait-dialog "FINISH  UPDATE" 60
close
wait-gone 10
EOF
gallery_result "message dialog: close box gives IDCANCEL (no restart)" "result 2"

gallery message 1 141 "$success"
robot "message dialog: NO, I will restart my computer later." <<'EOF'
wait-dialog "FINISH  UPDATE" 60
click 2
wait-gone 10
EOF
gallery_result "message dialog: NO gives IDCANCEL" "result 2"

# A type other than 1 and 2 is a finish message.
gallery message 7 140 'other type'
robot "message dialog: any other type reads FINISH  UPDATE" <<'EOF'
wait-dialog "FINISH  UPDATE" 60
expect-colour 1015 BEBEFF
expect-visible 2 0
click 1
wait-gone 10
EOF
gallery_result "message dialog: other type closed with OK" "result 1"

# ---------------------------------------------------------------- selection dialog
# One drive, one image: everything in place, the question in "Ver" form,
# "No" to the question keeps the dialog, "No" ends it.
gallery select one
robot "selection dialog: one drive, one image" <<EOF
wait-dialog "$caption_select" 60
expect-combo 1000 "CDRW OD-5224S   "
expect-text 1026 "ODSIM   "
expect-text 1025 "OD-5224S  1.0A"
expect-text 1028 "OD-5224S  1.2B"
expect-text 1020 ""
expect-text 1017 "CD-ROM/RW Drive Model"
expect-text 1021 "Vendor Identification"
expect-text 1018 "to"
expect-text 1019 "Do you want to update firmware from "
expect-text 1 "Yes"
expect-text 2 "No"
expect-enabled 1 1
expect-enabled 2 1
expect-enabled 1027 0
dialog-units 237 97
expect-dlu 1 81 83 39 11
expect-dlu 2 120 83 39 11
expect-dlu 1017 6 25 91 12
expect-dlu 1018 107 61 12 12
expect-dlu 1025 6 62 97 12
expect-dlu 1019 6 51 214 9
expect-dlu 1027 222 62 11 12
expect-dlu 1028 123 62 97 12
expect-dlu 1020 2 44 233 35
expect-dlu 1021 6 11 91 12
expect-dlu 1026 101 11 130 12
expect-colour 1025 00C8FF
expect-colour 1025 000000
expect-colour 1026 00C8FF
expect-colour 1026 000000
expect-colour 1000 00C8FF
expect-colour 1000 000000
expect-colour 1028 64FA96
expect-colour 1028 000000
expect-colour 1017 0000FF
expect-colour 1021 0000FF
expect-colour 1018 FA280A
expect-colour 1019 FA280A
screen-rect
EOF
shot select-one "selection dialog: one drive, one image"
robot "selection dialog: No to the question keeps the dialog open" <<EOF
wait-dialog "$caption_select" 10
click 1
wait-box "Are you sure" 10
expect-text 65535 "Are you sure to update firmware from\nVer 1.0A to Ver 1.2B"
screen-rect
EOF
shot select-question "selection dialog: No to the question keeps the dialog open"
robot "selection dialog: No ends it" <<EOF
wait-box "Are you sure" 10
click 7
wait-gone 10
wait-dialog "$caption_select" 10
expect-open
click 2
wait-gone 10
EOF
gallery_result "selection dialog: No gives IDCANCEL; the shown image was recorded; ROREV registered with its icon" \
  "result 2" 'new_version "OD-5224S  1.2B"' "class ROREV registered=1 icon=1"

# Three matching images: stepping, no wrap-around, Yes takes the shown one.
gallery select three
robot "selection dialog: stepping through three images" <<EOF
wait-dialog "$caption_select" 60
expect-text 1020 "1 of 3"
expect-text 1028 "OD-5224S  1.1A"
expect-enabled 1027 1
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
screen-rect
EOF
shot select-three "selection dialog: stepping through three images"
robot "selection dialog: Yes takes the image shown" <<EOF
wait-dialog "$caption_select" 10
click 1
wait-box "Are you sure" 10
expect-text 65535 "Are you sure to update firmware from\nVer 1.0A to Ver 1.2B"
click 6
wait-gone 10
EOF
gallery_result "selection dialog: IDOK with the second image" \
  "result 1" "cur_drive 0" 'new_version "OD-5224S  1.2B"'

# Three drives, one without an image: two entries in drive order; choosing
# the other drive starts again at its first image.
gallery select multi
robot "selection dialog: list of matching drives and a change of drive" <<EOF
wait-dialog "$caption_select" 60
expect-combo 1000 "CDRW OD-5224S   " "CDRW OD-4012X   "
expect-text 1020 "1 of 2"
scroll 1027 down
expect-text 1020 "2 of 2"
expect-text 1028 "OD-5224S  1.2B"
select 1000 1
expect-text 1025 "OD-4012X  1.9Z"
expect-text 1026 "ODSIM   "
expect-text 1028 "OD-4012X  2.0C"
expect-text 1020 ""
expect-enabled 1027 0
expect-enabled 1 1
select 1000 0
expect-text 1020 "1 of 2"
expect-text 1028 "OD-5224S  1.1A"
expect-enabled 1027 1
select 1000 1
click 1
wait-box "Are you sure" 10
expect-text 65535 "Are you sure to update firmware from\nVer 1.9Z to Ver 2.0C"
click 6
wait-gone 10
EOF
gallery_result "selection dialog: IDOK with the second listed drive" \
  "result 1" "cur_drive 2" 'new_version "OD-4012X  2.0C"'

# A DOS-only drive is refused and the dialog stays; another drive goes on.
gallery select dos
robot "selection dialog: DOS-only drive refused, another drive chosen" <<EOF
wait-dialog "$caption_select" 60
expect-text 1025 "K52R-T    110A"
click 1
wait-box "This drive must be updated in DOS !!" 10
click 1
wait-gone 10
wait-dialog "$caption_select" 10
expect-open
select 1000 1
click 1
wait-box "Are you sure" 10
click 6
wait-gone 10
EOF
gallery_result "selection dialog: IDOK after a refusal" "result 1" "cur_drive 1" \
  'new_version "OD-5224S  1.2B"'

# "/VBL972" (typed in any case) asks with the whole texts; Esc ends.
gallery select one /vbl972
robot "selection dialog: /VBL972 question with whole texts, Escape ends" <<EOF
wait-dialog "$caption_select" 60
click 1
wait-box "Are you sure" 10
expect-text 65535 "Are you sure to update firmware from\nOD-5224S  1.0A to OD-5224S  1.2B"
click 7
wait-gone 10
wait-dialog "$caption_select" 10
key escape
wait-gone 10
EOF
gallery_result "selection dialog: Escape gives IDCANCEL" "result 2"

# No drive with an image: empty fields, Yes and the arrows disabled.
gallery select empty
robot "selection dialog: empty list" <<EOF
wait-dialog "$caption_select" 60
expect-combo 1000
expect-text 1025 ""
expect-text 1026 ""
expect-text 1028 ""
expect-enabled 1 0
expect-enabled 1027 0
click 1
expect-open
screen-rect
EOF
shot select-empty "selection dialog: empty list"
robot "selection dialog: close box on the empty list" <<EOF
wait-dialog "$caption_select" 10
close
wait-gone 10
EOF
gallery_result "selection dialog: close box gives IDCANCEL" "result 2"

# ---------------------------------------------------------------- progress window
warning="WARNING!! THIS PROGRAM IS PROCESSING. PLESASE DON'T TURN POWER OFF"
gallery progress
robot "progress window: initial state" <<'EOF'
wait-dialog-with 1040 60
expect-caption ""
expect-style 00C00000 00000000
expect-text 1004 ""
expect-text 1040 "Ready to update. . ."
expect-bar 1033 0 0 120
dialog-units 276 43
expect-dlu 1004 0 0 276 22
expect-dlu 1040 1 25 275 10
expect-dlu 1033 0 37 276 6
expect-colour 1004 000000
expect-no-colour 1004 FF7878
screen-rect
EOF
shot progress-ready "progress window: initial state"
robot "progress window: warning on (code 4, light red on black), bar at 80" <<EOF
wait-dialog-with 1040 10
signal odflash-gallery-step
wait-text 1040 "Writing 0x00040000 of 0x00080000 . . ." 10
expect-text 1004 "$warning"
expect-colour 1004 FF7878
expect-colour 1004 000000
expect-bar 1033 80 0 120
screen-rect
EOF
shot progress-on "progress window: warning on (code 4, light red on black), bar at 80"
robot "progress window: warning off (code 3, black on black)" <<EOF
wait-dialog-with 1040 10
signal odflash-gallery-step
wait-text 1040 "Off phase" 10
expect-text 1004 "$warning"
expect-colour 1004 000000
expect-no-colour 1004 FF7878
expect-no-colour 1004 BEBEFF
screen-rect
EOF
shot progress-off "progress window: warning off (code 3, black on black)"
robot "progress window: any other code paints 190, 190, 255" <<EOF
wait-dialog-with 1040 10
signal odflash-gallery-step
wait-text 1040 "Other colour code" 10
expect-colour 1004 BEBEFF
expect-no-colour 1004 FF7878
expect-bar 1033 120 0 120
EOF
robot "progress window: ended by its thread" <<'EOF'
wait-dialog-with 1040 10
signal odflash-gallery-step
wait-gone 10
EOF
gallery_result "progress window: thread ended, window gone" "ready controls=1" \
  "ended window=0 controls=0"

# ---------------------------------------------------------------- debug window
gallery debug
robot "debug window: tool window at the top left, dump shown, Escape ignored, resizing" <<'EOF'
wait-dialog "Debug Window" 60
expect-at 0 0
expect-style 00080000 00000000
expect-style 00040000 00040000
expect-exstyle 80 80
wait-text 1033 "INQUIRY               05 80 00 32 1F 00 00 00 4F 44 53 49 4D 20 20 20 \r\n                      43 44 52 57 \r\n" 10
expect-fills 1033
key escape
sleep 300
expect-open
screen-rect
resize 520 300
sleep 300
expect-fills 1033
screen-rect
EOF
shot debug-window "debug window: tool window at the top left, dump shown, Escape ignored, resizing"
robot "debug window: ended by its thread" <<'EOF'
wait-dialog "Debug Window" 10
signal odflash-gallery-step
wait-gone 10
EOF
gallery_result "debug window: thread ended, window gone" "started" "ended window=0"

echo "screenshots: $shots"
