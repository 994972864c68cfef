#!/usr/bin/env bash
# The simulated ASPI layer (sim/aspi_dll, our own WNASPI32.DLL) under Wine in
# Windows 98 mode, loaded by the program's device layer instead of Wine's:
#  - beside the device probe of tests/win32, with odflash-drives.txt beside
#    it: two CD-ROM drives are found, a disk and a CD-ROM at target 7 are
#    not; the trace lists the support-info call, the adapter inquiries, the
#    device type queries (targets 0 to 6) and the INQUIRY the probe sent;
#  - description, trace and state folder named by ODFLASH_SIM_DRIVES,
#    ODFLASH_SIM_TRACE and ODFLASH_SIM_STATE_DIR,
#    with a drive that completes later from the layer's worker thread:
#    INQUIRY still works, through the request's event;
#  - no description: no adapter, and the reason in the trace;
#  - the layer's own probe (sim/aspi_dll/probe) writes an image in chunks,
#    reads it back and sends the update order: the drive's state file holds
#    the new firmware, and the next run reports the new version;
#  - an INQUIRY that hangs, on a drive that completes at once and on one that
#    completes later: the program times out, aborts it, tries again and gets
#    its answer; nothing stays hung.
# The prefix goes back to NT mode at the end.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../wine-env.sh"

layer="$odflash_mingw_dir/sim/aspi_dll/WNASPI32.DLL"
sim_probe="$odflash_mingw_dir/sim/aspi_dll/probe/sim_aspi_probe.exe"
device_probe="$odflash_mingw_dir/tests-win32/device_probe.exe"
work="$ODFLASH_BUILD_DIR/wine-checks/sim-aspi"
trap 'odflash_wine_default_version; odflash_wine_stop' EXIT

for file in "$layer" "$sim_probe" "$device_probe"; do
  if [ ! -f "$file" ]; then
    odflash_fail "sim-aspi: $(basename "$file") built"
    exit 0
  fi
done
if ! odflash_wine_prefix; then
  odflash_fail "sim-aspi: Wine prefix created in $WINEPREFIX"
  exit 0
fi
if ! odflash_wine_set_version win98; then
  odflash_fail "sim-aspi: prefix switched to Windows 98 mode"
  exit 0
fi
# Our layer beside the program instead of Wine's own.
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;wnaspi32=n"
unset ODFLASH_SIM_DRIVES ODFLASH_SIM_TRACE ODFLASH_SIM_STATE_DIR

# A Unix path as the Windows programs name it (Wine's drive Z: is /).
winpath() { echo "Z:${1//\//\\}"; }

# run <label> <dir> <program> [args...]: runs the program in <dir> with the
# ODFLASH_SIM_* variables of the caller's environment; keeps its lines.
output=""
run() {
  local label="$1" dir="$2" program="$3" status; shift 3
  output="$(cd "$dir" && odflash_wine 120 "./$program" "$@" 2>/dev/null | tr -d '\r')"
  status=$?
  echo "$output" | sed "s/^/   [$label] /"
  if [ "$status" -eq 0 ] && grep -q '^message-boxes 0$' <<<"$output"; then
    odflash_pass "sim-aspi [$label] $program ran to its end without a message box"
  else
    odflash_fail "sim-aspi [$label] $program ran to its end without a message box (status $status)"
  fi
}
# expect <label> <line>: the last run printed exactly this line.
expect() {
  if grep -qxF "$2" <<<"$output"; then odflash_pass "sim-aspi [$1] $2"; else odflash_fail "sim-aspi [$1] $2"; fi
}
# traced <label> <trace file> <count> <regex>: that many trace lines match.
traced() {
  local n
  n="$(grep -cE "$4" "$2" 2>/dev/null)"  # empty when the file is missing
  if [ "$n" = "$3" ]; then
    odflash_pass "sim-aspi [$1] trace: $3 x /$4/"
  else
    odflash_fail "sim-aspi [$1] trace: $3 x /$4/ (found ${n:-no file})"
  fi
}
# shows_trace <label> <file>: the trace, indented, for the log.
shows_trace() { sed "s/^/   [$1 trace] /" "$2" 2>/dev/null; }

rm -rf "$work"
mkdir -p "$work"

# --- Two CD-ROM drives found, a disk and target 7 not; files beside the DLL.
dir="$work/beside"
mkdir -p "$dir"
cp "$device_probe" "$layer" "$dir/"
cat >"$dir/odflash-drives.txt" <<'EOF'
adapter index=0 name="SIM BUS 0"
drive adapter=0 target=1 vendor=ODFLSIM product="CD-RW SIM ONE" revision=1.00 model=K52R-T version=115K
drive adapter=0 target=2 type=0 vendor=DISK
drive adapter=0 target=7 vendor=ODFLSIM product="CD-RW AT SEVEN"
drive adapter=1 target=4 vendor=ODFLSIM product="CD-RW SIM TWO" model=K52R-T version=114Z
EOF
run beside "$dir" device_probe.exe inquiry
expect beside "platform 1"
expect beside "backend aspi"
expect beside "aspi-layer usable"
expect beside "devices 2"
expect beside "device 0 adapter 0 target 1 handle none"
expect beside "device 1 adapter 1 target 4 handle none"
expect beside "inquiry 1 type 5 vendor ODFLSIM product CD-RW SIM ONE revision 1.00"
trace="$dir/odflash-trace.txt"
shows_trace beside "$trace"
traced beside "$trace" 1 '^# description .*odflash-drives\.txt: 4 drive\(s\), 2 adapter\(s\)$'
traced beside "$trace" 1 '^GetASPI32SupportInfo status=0x01 adapters=2$'
traced beside "$trace" 1 '^SC_HA_INQUIRY ha=0 .* status=0x01 .*adapters=2$'
traced beside "$trace" 1 '^SC_HA_INQUIRY ha=1 .* status=0x01 '
traced beside "$trace" 14 '^SC_GET_DEV_TYPE '
traced beside "$trace" 0 '^SC_GET_DEV_TYPE .* target=7 '
traced beside "$trace" 1 '^SC_GET_DEV_TYPE ha=0 target=1 lun=0 .* status=0x01 .* type=5$'
traced beside "$trace" 1 '^SC_GET_DEV_TYPE ha=0 target=2 lun=0 .* status=0x01 .* type=0$'
traced beside "$trace" 1 '^SC_GET_DEV_TYPE ha=0 target=3 lun=0 .* status=0x82 '
traced beside "$trace" 1 '^SC_EXEC_SCSI_CMD ha=0 target=1 lun=0 flags=0x48 cdb=120000002400000000000000 len=36 status=0x01 asc=0x00 ascq=0x00 completion=now$'

# --- Files named by the variables; a drive that completes later.
dir="$work/later"
mkdir -p "$dir/program" "$dir/machine"
cp "$device_probe" "$layer" "$dir/program/"
cat >"$dir/machine/drives.txt" <<'EOF'
drive adapter=0 target=5 vendor=LATERSIM product="CD-RW LATER" revision=2.00 latency_us=200000 completion=later
EOF
(
  export ODFLASH_SIM_DRIVES="$(winpath "$dir/machine/drives.txt")"
  export ODFLASH_SIM_TRACE="$(winpath "$dir/machine/trace.txt")"
  export ODFLASH_SIM_STATE_DIR="$(winpath "$dir/machine")"
  run later "$dir/program" device_probe.exe inquiry
  expect later "devices 1"
  expect later "device 0 adapter 0 target 5 handle none"
  expect later "inquiry 1 type 5 vendor LATERSIM product CD-RW LATER revision 2.00"
)
trace="$dir/machine/trace.txt"
shows_trace later "$trace"
traced later "$trace" 1 '^# drive 0 .* completion=later latency_us=200000 state Z:.*\\machine\\odflash-drive-0-5\.state none$'
traced later "$trace" 1 '^SC_EXEC_SCSI_CMD ha=0 target=5 .* cdb=120000002400000000000000 len=36 status=0x01 .* completion=later$'
if [ ! -e "$dir/program/odflash-trace.txt" ]; then
  odflash_pass "sim-aspi [later] no trace beside the DLL when ODFLASH_SIM_TRACE names one"
else
  odflash_fail "sim-aspi [later] no trace beside the DLL when ODFLASH_SIM_TRACE names one"
fi

# --- No description at all: no adapter.
dir="$work/none"
mkdir -p "$dir"
cp "$device_probe" "$layer" "$dir/"
run none "$dir" device_probe.exe
expect none "aspi-layer usable"
expect none "devices 0"
trace="$dir/odflash-trace.txt"
shows_trace none "$trace"
traced none "$trace" 1 '^# no adapter: cannot open drive description .*odflash-drives\.txt$'
traced none "$trace" 1 '^GetASPI32SupportInfo status=0xE8 adapters=0$'

# --- An update through the program's device layer, seen by the next run.
dir="$work/update"
mkdir -p "$dir"
cp "$sim_probe" "$layer" "$dir/"
cat >"$dir/odflash-drives.txt" <<'EOF'
drive adapter=0 target=1 vendor=ODFLSIM product="CD-RW NOW" revision=1.00 model=K52R-T version=115K
drive adapter=0 target=3 vendor=ODFLSIM product="CD-RW LATER" revision=1.00 model=K52R-T version=115K completion=later latency_us=2000
EOF
run update-first "$dir" sim_aspi_probe.exe update 1 "K52R-T    116A"
expect update-first "devices 2"
expect update-first "identify 1 vendor-info 1 model K52R-T version 115K"
expect update-first "update 1 written 4 read 4 same 4 of 4"
expect update-first "update 1 order 1"
expect update-first "update 1 now 1 model K52R-T version 116A"
if [ -s "$dir/odflash-drive-0-3.state" ] && [ ! -e "$dir/odflash-drive-0-1.state" ]; then
  odflash_pass "sim-aspi [update] state file of the updated drive alone, beside the DLL"
else
  odflash_fail "sim-aspi [update] state file of the updated drive alone, beside the DLL ($(ls "$dir" | tr '\n' ' '))"
fi
run update-next "$dir" sim_aspi_probe.exe
expect update-next "identify 0 vendor-info 1 model K52R-T version 115K"
expect update-next "identify 1 vendor-info 1 model K52R-T version 116A"
trace="$dir/odflash-trace.txt"
traced update "$trace" 4 '^SC_EXEC_SCSI_CMD ha=0 target=3 .* cdb=336CF1.* len=1024 status=0x01 .* completion=later$'
traced update "$trace" 1 '^SC_EXEC_SCSI_CMD ha=0 target=3 .* flags=0x40 cdb=336CF1000000800000565458 len=0 status=0x01 .* completion=later$'
traced update "$trace" 1 '^# drive 1 programmed, version 116A, state saved to .*odflash-drive-0-3\.state$'
traced update "$trace" 1 '^# drive 1 .* version=116A .* state .*odflash-drive-0-3\.state loaded$'

# --- A hung INQUIRY is aborted by the program and tried again.
dir="$work/hang"
mkdir -p "$dir"
cp "$sim_probe" "$layer" "$dir/"
cat >"$dir/odflash-drives.txt" <<'EOF'
drive adapter=0 target=0 vendor=HANGNOW product="CD-RW HANG" revision=1.00
drive adapter=0 target=1 vendor=HANGLATE product="CD-RW HANG" revision=1.00 completion=later
fault drive=0 kind=inquiry effect=hang
fault drive=1 kind=inquiry effect=hang
EOF
run hang "$dir" sim_aspi_probe.exe
expect hang "devices 2"
expect hang "identify 0 inquiry 1 type 5 vendor HANGNOW product CD-RW HANG revision 1.00"
expect hang "identify 1 inquiry 1 type 5 vendor HANGLATE product CD-RW HANG revision 1.00"
expect hang "hung-requests 0"
trace="$dir/odflash-trace.txt"
shows_trace hang "$trace"
traced hang "$trace" 2 '^SC_EXEC_SCSI_CMD .* cdb=12.* status=0x00 asc=0x00 ascq=0x00 completion=hung$'
traced hang "$trace" 2 '^SC_ABORT_SRB ha=0 .* status=0x01 .* aborted=hung$'

odflash_wine_default_version
