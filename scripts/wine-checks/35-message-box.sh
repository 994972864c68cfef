#!/usr/bin/env bash
# Message boxes on a (virtual) display: the plain message box binding shows
# the text, carries the program's name as caption and returns the button
# that was clicked; odflash.exe started with "/LOG" alone refuses its command
# line in such a box and ends once it is clicked away. A robot finds each box by its caption, reads it
# and clicks, as a user would.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../wine-env.sh"

# Windows need a display: run the rest under a virtual one.
if [ "${1:-}" != "--on-display" ]; then
  exec timeout -k 5 300 xvfb-run -a bash "${BASH_SOURCE[0]}" --on-display
fi

probes="$odflash_mingw_dir/tests-win32"
exe="$odflash_mingw_dir/app/odflash.exe"
trap 'odflash_wine_stop' EXIT

for file in "$probes/message_box_probe.exe" "$exe"; do
  if [ ! -f "$file" ]; then
    odflash_fail "$(basename "$file") built"
    exit 0
  fi
done
if ! odflash_wine_prefix; then
  odflash_fail "Wine prefix created in $WINEPREFIX"
  exit 0
fi

out="$(cd "$probes" && odflash_wine 120 ./message_box_probe.exe 2>/dev/null | tr -d '\r')"
status=${PIPESTATUS[0]}
echo "$out"
odflash_check "message box probe ends with success" test "$status" -eq 0 -a -n "$out"

# The program's own plain box: "/LOG" alone is refused before any drive is
# looked for; the box carries the program's name and the process ends once
# it is clicked away.
(cd "$(dirname "$exe")" && odflash_wine 120 ./odflash.exe /LOG) &
app_pid=$!
clicker="$(cd "$probes" && odflash_wine 60 ./message_box_probe.exe click odflash \
  "Parameter Incorrect" 1 2>/dev/null | tr -d '\r')"
echo "$clicker"
odflash_check "odflash.exe /LOG: \"Parameter Incorrect\" box found and clicked" test -n "$clicker"
wait "$app_pid"
app_status=$?
odflash_check "odflash.exe ends after its box is closed" test "$app_status" -eq 0
