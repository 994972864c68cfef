#!/bin/sh
# The cases, run inside the guest: odflash through the real kernel's SCSI
# stack (sg, sr, usb-storage) to virtual drives served as USB mass-storage
# devices (dummy_hcd and FunctionFS, one controller each), beside QEMU's own
# IDE DVD drive. Prints "PASS qemu <case>" or "FAIL qemu <case>: why" per
# case and leaves the number of failures in /tmp/failures.
#
# /share holds the package, the image it carries and the drive description;
# each drive's record (one line per command it ran) is /share/record<n>.txt
# and its programmed firmware /share/state/.
S=/share
PKG=$S/odflash.exe
failures=0
echo 1 > /tmp/failures
pass() { echo "PASS qemu $1"; }
fail() { echo "FAIL qemu $1: $2"; failures=$((failures + 1)); }

# Gadget n serves drive line n - 1 of drives.txt on controller n - 1:
#   1 good: drives, no CAP_SYS_RAWIO, update, then --all
#   2 persistent write failure     3 every read-back changed
#   4 unplugged after 10 writes    5, 6 good: --all
GADGETS="1 2 3 4 5 6"
gadget_dir() { echo /sys/kernel/config/usb_gadget/g$1; }
udc_of() { echo dummy_udc.$(($1 - 1)); }

make_gadget() {  # n, extra options of the drive program...
  n=$1; shift
  g=$(gadget_dir $n)
  mkdir -p $g/strings/0x409 $g/configs/c.1 $g/functions/ffs.d$n
  echo 0x1d6b > $g/idVendor
  echo 0x0104 > $g/idProduct
  echo "ODF0000$n" > $g/strings/0x409/serialnumber
  echo odflash > $g/strings/0x409/manufacturer
  echo "virtual drive $n" > $g/strings/0x409/product
  ln -s $g/functions/ffs.d$n $g/configs/c.1/
  mkdir -p /dev/ffs$n
  mount -t functionfs d$n /dev/ffs$n
  : > $S/record$n.txt
  /bin/odflash-usb-drive --ffs /dev/ffs$n --drives $S/drives.txt --drive $((n - 1)) \
    --trace $S/record$n.txt --state-dir $S/state --udc-file $g/UDC --udc $(udc_of $n) "$@" \
    > $S/gadget$n.log 2>&1 &
  i=0
  while [ ! -e /dev/ffs$n/ep2 ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
  [ -e /dev/ffs$n/ep2 ] || echo "guest: drive $n did not start: $(cat $S/gadget$n.log)"
}
plug() { echo $(udc_of $1) > $(gadget_dir $1)/UDC; }
unplug() { echo "" > $(gadget_dir $1)/UDC; }

# The generic device of USB drive n (the one behind its controller), or nothing.
sg_of() {
  for d in /sys/class/scsi_generic/sg*; do
    [ -e "$d" ] || continue
    case "$(readlink -f $d/device)" in
      */dummy_hcd.$(($1 - 1))/*) echo /dev/${d##*/} ;;
    esac
  done
}
# QEMU's IDE DVD drive: the generic device that is not on USB.
sg_of_ide() {
  for d in /sys/class/scsi_generic/sg*; do
    [ -e "$d" ] || continue
    case "$(readlink -f $d/device)" in
      */dummy_hcd.*) ;;
      *) echo /dev/${d##*/} ;;
    esac
  done
}
wait_for() {  # command...: its output once it has one, within 30 s
  i=0
  while [ -z "$("$@")" ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
  "$@"
}
# Vendor commands (operation code 0x33) a drive ran, by its record, and
# update orders among them (sub-command F1 with mode 80 or 40).
vendor_count() { grep -c '^USB .* cdb=33' $S/record$1.txt; }
identify_count() { grep -cE '^USB .* cdb=(12|33)' $S/record$1.txt; }
orders() { grep -cE '^USB .* cdb=33..F1......(80|40)' $S/record$1.txt; }
run() {  # seconds, output file, command...: the command's exit status (124: timed out)
  secs=$1; out=$2; shift 2
  timeout "$secs" "$@" > "$out" 2>&1
}
last_lines() { tail -n 4 "$1" | tr '\n' '|'; }

mkdir -p $S/state
for n in $GADGETS; do
  case $n in
    4) make_gadget $n --unplug-after-writes 10 ;;
    *) make_gadget $n ;;
  esac
done
for n in 1 2 3 4; do plug $n; done
for n in 1 2 3 4; do eval "SG$n=$(wait_for sg_of $n)"; done
IDE=$(wait_for sg_of_ide)
echo "guest: USB drives $SG1 $SG2 $SG3 $SG4, IDE drive $IDE"
if [ -z "$SG1" ] || [ -z "$SG2" ] || [ -z "$SG3" ] || [ -z "$SG4" ] || [ -z "$IDE" ]; then
  fail setup "not every drive appeared as a SCSI generic device"
  ls -l /sys/class/scsi_generic/
  dmesg | tail -n 40
  echo $failures > /tmp/failures
  exit 1
fi

# 1. drives lists QEMU's drive and ours; check fits ours and not QEMU's;
# an update on QEMU's drive is refused as a mismatch: it rejects the vendor
# query (ILLEGAL REQUEST, 20/00), and none of the reserved buffer's stale
# bytes the kernel hands back with that rejection pass for a model.
run 60 $S/drives.out odflash drives; code_d=$?
run 60 $S/check.out odflash check $PKG; code_c=$?
run 60 $S/ide.out odflash update $PKG --device $IDE --yes --trace $S/ide.trace; code_i=$?
why=""
[ $code_d -eq 0 ] && [ $code_c -eq 0 ] || why="exit $code_d/$code_c"
grep -A1 "^$IDE" $S/drives.out | grep -q "vendor *QEMU" || why="$why; $IDE is not listed as QEMU's"
[ "$(grep -A4 "^$IDE" $S/drives.out | sed -n 's/^  model *//p' | tr -d ' ')" = "" ] \
  || why="$why; QEMU's drive shows a model: $(grep -A4 "^$IDE" $S/drives.out | grep model)"
for sg in $SG1 $SG2 $SG3 $SG4; do
  grep -A5 "^$sg " $S/drives.out | grep -q "model *CDRW-4012A" || why="$why; $sg not listed with its model"
  grep -q "fits $sg " $S/check.out || why="$why; $sg does not fit"
done
grep -q "fits $IDE " $S/check.out && why="$why; QEMU's drive fits"
[ $code_i -eq 5 ] || why="$why; update on QEMU's drive: exit $code_i"
grep "\"device\":\"$IDE\"" $S/ide.trace | grep '"cdb":"33 0c f0' | grep '"status":2' \
  | grep -q '"sense":"[0-9a-f]* [0-9a-f]* 05 \([0-9a-f]* \)\{9\}20 00' \
  || why="$why; QEMU's drive did not reject the vendor query with 05/20/00"
grep "\"device\":\"$IDE\"" $S/ide.trace | grep -q '"cdb":"33 0c f1' && why="$why; a buffer write went to QEMU's drive"
if [ -z "$why" ]; then
  pass "drives: QEMU's DVD drive (vendor query rejected 05/20/00, no model) and 4 USB drives listed, only ours fit"
else
  fail drives "$why | $(cat $S/drives.out $S/check.out $S/ide.out | tr '\n' '|')"
fi

# 5. A user without CAP_SYS_RAWIO, the device node as the kernel made it
# (read and write for root only; the sg driver lets any command through a
# node opened for writing, so that access is what keeps a user out):
# refused with the permission message and its exit code, nothing sent.
as_user() { su -s /bin/sh tester -c "$*"; }
who=$(as_user 'echo $(id -u) $(awk "/^CapEff/ {print \$2}" /proc/self/status)')
mode=$(ls -l $SG1 | cut -c1-10)
before=$(identify_count 1)
run 60 $S/user.out su -s /bin/sh tester -c "odflash update $PKG --device $SG1 --yes"; code=$?
after=$(identify_count 1)
if [ "$who" != "1000 0000000000000000" ] || [ "$mode" != "crw-------" ]; then
  fail no-rawio "not a user without privileges: uid and capabilities $who, $SG1 $mode"
elif [ $code -eq 7 ] && [ "$before" -eq "$after" ] && grep -q "CAP_SYS_RAWIO" $S/user.out; then
  pass "no CAP_SYS_RAWIO: exit 7 with the permission message, nothing reached the drive"
else
  fail no-rawio "exit $code, INQUIRY and vendor commands $before -> $after: $(last_lines $S/user.out)"
fi

# 2. A whole update; the drive comes back with the new version and holds
# the image; the trace agrees with the drive's own record.
: > $S/record1.txt
SG1=$(sg_of 1)
start=$(date +%s)
run 180 $S/update.out odflash update $PKG --device $SG1 --yes --trace $S/update.trace; code=$?
took=$(($(date +%s) - start)); took_one=$took
NEW1=$(sg_of 1)
# The trace's vendor commands to this drive (under either name) that
# reached it, and the record's, both as upper-case hexadecimal.
grep -E "\"device\":\"($SG1|$NEW1)\"" $S/update.trace | grep '"op":"sg_io"' | grep '"errno":0' \
  | sed -n 's/.*"cdb":"\(33[^"]*\)".*/\1/p' | tr -d ' ' | tr a-f A-F > $S/trace-vendor.txt
sed -n 's/^USB .* cdb=\(33[0-9A-F]*\) .*/\1/p' $S/record1.txt > $S/record-vendor.txt
why=""
[ $code -eq 0 ] || why="exit $code"
grep -q "now reports CDRW-4012A 120B" $S/update.out || why="$why; no new version reported"
[ "$(orders 1)" -eq 1 ] || why="$why; $(orders 1) update orders"
[ -s $S/trace-vendor.txt ] && cmp -s $S/trace-vendor.txt $S/record-vendor.txt \
  || why="$why; trace ($(wc -l < $S/trace-vendor.txt) vendor commands) and record ($(wc -l < $S/record-vendor.txt)) differ"
grep -q "is back on the bus" $S/record1.txt || why="$why; the drive did not restart"
state=$S/state/odflash-drive-0-1.state
size=$(wc -c < $S/firmware.bin)
grep -aq "^image $size\$" $state 2>/dev/null && tail -c "$size" $state | cmp -s - $S/firmware.bin \
  || why="$why; the drive does not hold the image"
if [ -z "$why" ]; then
  pass "update through the kernel in $took s: $(wc -l < $S/record-vendor.txt) vendor commands, one update order, back as $NEW1 with 120B, image held, trace = record"
else
  fail update "$why | $(last_lines $S/update.out)"
fi

# 3. A persistent write failure and a read-back mismatch: their exit
# codes, and no update order.
for c in "2 9 write-failure" "3 11 read-back-mismatch"; do
  set -- $c
  eval "sg=\$SG$1"
  run 120 $S/fault$1.out odflash update $PKG --device $sg --yes; code=$?
  if [ $code -eq $2 ] && [ "$(orders $1)" -eq 0 ] && [ "$(vendor_count $1)" -gt 2 ]; then
    pass "$3: exit $code, no update order"
  else
    fail $3 "exit $code (want $2), $(orders $1) update orders: $(last_lines $S/fault$1.out)"
  fi
done

# 4. The cable pulled in the middle of the transfer: a clear error, no
# update order, no hang.
start=$(date +%s)
run 120 $S/unplug.out odflash update $PKG --device $SG4 --yes; code=$?
took=$(($(date +%s) - start))
if [ $code -ne 0 ] && [ $code -ne 124 ] && [ $code -lt 128 ] && [ "$(orders 4)" -eq 0 ] \
   && grep -q "leaves the bus for good" $S/record4.txt && grep -qi "error\|gone\|no such" $S/unplug.out; then
  pass "unplugged during the transfer: exit $code after $took s, no update order: $(grep -i 'error' $S/unplug.out | head -n 1)"
else
  fail unplug "exit $code after $took s, $(orders 4) update orders: $(last_lines $S/unplug.out)"
fi

# 6. --all on three drives at once: drive 1 (now at 120B) and two fresh
# ones; the faulty drives leave the bus first.
unplug 2; unplug 3
plug 5; plug 6
SG5=$(wait_for sg_of 5); SG6=$(wait_for sg_of 6)
gone() { [ -z "$(sg_of 2)$(sg_of 3)" ] && echo gone; }
[ -n "$(wait_for gone)" ] || echo "guest: drives 2 and 3 are still there"
for n in 1 5 6; do : > $S/record$n.txt; done
start=$(date +%s)
run 240 $S/all.out odflash update $PKG --all --yes; code=$?
took=$(($(date +%s) - start))
why=""
[ $code -eq 0 ] || why="exit $code"
grep -q "All 3 drives updated" $S/all.out || why="$why; no 'All 3 drives updated'"
# One after the other they would take three times one drive's update.
[ $took -lt $((2 * took_one)) ] || why="$why; $took s against $took_one s for one drive"
for n in 1 5 6; do
  [ "$(orders $n)" -eq 1 ] || why="$why; drive $n got $(orders $n) update orders"
  grep -q "is back on the bus" $S/record$n.txt || why="$why; drive $n did not restart"
done
if [ -z "$why" ]; then pass "update --all on 3 USB drives at once in $took s (one drive: $took_one s)"
else fail all "$why | $(tail -n 8 $S/all.out | tr '\n' '|')"; fi

echo $failures > /tmp/failures
