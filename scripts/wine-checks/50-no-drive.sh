#!/usr/bin/env bash
# The real odflash.exe, carrying a package, on a machine without any CD-ROM
# drive: once through Wine's own pass-through (Wine reports Windows NT, the
# default) and once through Wine's own ASPI layer (Wine set to Windows 98, no
# layer of ours beside the program; Wine's layer reports no adapter). Both
# times the program shows its message dialog with the caption "ERROR", the
# text "\r\nCD-ROM/RW drive not found!!" in light red and the OK button alone,
# and ends with exit code 0 when OK is clicked, leaving no window behind.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"
e2e_on_display "$@"
trap 'e2e_session_end' EXIT

e2e_require "$e2e_stub" "$e2e_robot_exe" "$e2e_pack" || exit 0
e2e_session_start nt || exit 0

for mode in nt win98; do
  e2e_mode "$mode" || continue
  e2e_scenario "no-drive-$mode"
  e2e_image "$e2e_dir/image.bin" 8192 "OD-5224S  1.2B"
  e2e_package "$e2e_dir/image.bin" || continue
  E2E_WINEDEBUG=+loaddll e2e_start
  e2e_robot shown "message dialog \"ERROR\" with \"\\r\\nCD-ROM/RW drive not found!!\" and OK alone" <<EOF
wait-dialog "ERROR" 60
expect-caption "ERROR"
expect-text 1015 "\r\nCD-ROM/RW drive not found!!"
expect-visible 1015 1
expect-text 1 "OK"
expect-visible 1 1
expect-enabled 1 1
expect-visible 2 0
expect-colour 1015 FFAAAA
EOF
  e2e_shot message
  e2e_check_dialogs "the message is the only window" 1
  e2e_robot ok "OK closes the message" <<EOF
wait-dialog "ERROR" 10
click 1
wait-gone 10
EOF
  e2e_check_end "the program ends (exit code 0)" 15
  e2e_check_dialogs "no window left after the end" 0
  # Which back end looked for drives: the DLLs Wine loaded for the program.
  loaded="$(grep -o 'Loaded L"[^"]*" at [0-9A-F]*: [a-z]*' "$e2e_dir/program.out" | tr 'a-z' 'A-Z')"
  if [ "$mode" = nt ]; then
    if grep -q 'SYSTEM32\\\\SETUPAPI.DLL' <<<"$loaded" && ! grep -q WNASPI32 <<<"$loaded"; then
      odflash_pass "$e2e_name: pass-through looked for drives (device setup loaded, no ASPI layer)"
    else
      sed 's/^/    /' <<<"$loaded"
      odflash_fail "$e2e_name: pass-through looked for drives (device setup loaded, no ASPI layer)"
    fi
  else
    if grep -q 'SYSTEM32\\\\WNASPI32.DLL" AT [0-9A-F]*: BUILTIN' <<<"$loaded" \
       && ! grep -q SETUPAPI <<<"$loaded"; then
      odflash_pass "$e2e_name: Wine's own ASPI layer looked for drives (no device setup)"
    else
      sed 's/^/    /' <<<"$loaded"
      odflash_fail "$e2e_name: Wine's own ASPI layer looked for drives (no device setup)"
    fi
  fi
done
