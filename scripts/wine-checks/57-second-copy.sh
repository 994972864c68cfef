#!/usr/bin/env bash
# One copy at a time: while the real odflash.exe waits in its selection
# dialog (on each road: Wine in 98 mode with our simulated ASPI layer, in NT
# mode with Wine's pass-through to the same simulated drive), a second copy
# started from the same folder ends at once with exit code 0, shows no
# window and does not touch the drives; the first copy goes on undisturbed.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"
e2e_on_display "$@"
trap 'e2e_session_end' EXIT

e2e_require "$e2e_stub" "$e2e_robot_exe" "$e2e_layer" "$e2e_pack" "$host_road_preload" "$host_road_cdroms" || exit 0
e2e_session_start win98 || exit 0

scenarios() {
e2e_scenario 10-second-copy
e2e_image "$e2e_dir/new.bin" 4096 "OD-5224S  1.2B"
e2e_package "$e2e_dir/new.bin" || return
e2e_drives <<'EOF' || return
drive adapter=0 target=1 vendor="ODSIM" product="CDRW OD-5224S" revision="1.00" model="OD-5224S" version="1.0A"
EOF
e2e_start
e2e_robot first "the first copy waits in its selection dialog" <<EOF
wait-dialog "$e2e_select_caption" 60
EOF
first_pid="$e2e_pid"
# The requests in the trace (a host's own notes start with "#": the
# pass-through host writes them in every program it is loaded into).
requests() { grep -vc '^#' "$(e2e_trace)"; }
trace_before="$(requests)"
listings_failed=0
windows_before="$(e2e_windows)" || listings_failed=$((listings_failed + 1))
windows_before="$(sort <<<"$windows_before")"

# The second copy, watched until it ends: at least one listing is taken, and
# every listing must come from a robot that ran to the end, or the check
# below could pass on listings never made.
e2e_start
second_started=$SECONDS
windows_seen=""
listings=0
while :; do
  if listing="$(e2e_windows)"; then
    windows_seen+="$listing"$'\n'
    listings=$((listings + 1))
  else
    listings_failed=$((listings_failed + 1))
  fi
  kill -0 "$e2e_pid" 2>/dev/null && [ $((SECONDS - second_started)) -lt 5 ] || break
  sleep 0.1
done
if e2e_wait_end 1 && [ "$e2e_exit" = 0 ]; then
  odflash_pass "$e2e_name: the second copy ends at once (within 5 s, exit code 0)"
else
  odflash_fail "$e2e_name: the second copy ends at once (exit: $e2e_exit)"
fi
new_windows="$(sort -u <<<"$windows_seen" | grep -v '^$' | grep -vxF -f <(printf '%s\n' "$windows_before"))"
e2e_shot after-second
if [ -z "$new_windows" ] && [ "$listings_failed" -eq 0 ] && [ "$listings" -gt 0 ]; then
  odflash_pass "$e2e_name: the second copy showed no window ($listings listings)"
else
  sed 's/^/    /' <<<"$new_windows"
  odflash_fail "$e2e_name: the second copy showed no window ($listings listings, $listings_failed failed)"
fi
e2e_check "the second copy did not touch the drives (no request added to the trace)" \
  test "$(requests)" -eq "$trace_before"

e2e_pid="$first_pid"
e2e_robot first-goes-on "the first copy's dialog is still there and works" <<EOF
wait-dialog "$e2e_select_caption" 10
expect-open
expect-text 1025 "OD-5224S  1.0A"
click 2
wait-gone 10
EOF
e2e_check_end "the first copy ends after No (exit code 0)" 15
}
e2e_each_road scenarios
