#!/usr/bin/env bash
# odflash through a real Linux kernel: Debian's kernel in QEMU (software
# emulation, one boot for every case), virtual drives served to it as USB
# mass-storage devices, QEMU's own IDE DVD drive beside them. Prints one
# "PASS qemu <case>" or "FAIL qemu <case>: why" line per case, and a FAIL
# line when anything needed is missing or QEMU cannot start: never nothing.
# Exits 0 only when every case passed.
#
# Environment: ODFLASH_BUILD_DIR (default build/), whose native/ build
# gives the programs (built here if missing); the kernel is fetched once
# into $ODFLASH_BUILD_DIR/qemu/kernel. ODFLASH_QEMU_TIMEOUT bounds the boot
# (seconds, default 480).
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${ODFLASH_BUILD_DIR:-$root/build}"
work="$build/qemu"
here="$root/scripts/qemu"
limit="${ODFLASH_QEMU_TIMEOUT:-480}"
fail() { echo "FAIL qemu $1"; exit 1; }

mkdir -p "$work"
for tool in qemu-system-x86_64 cpio depmod modprobe apt-get apt-cache dpkg-deb xz timeout; do
  command -v "$tool" >/dev/null 2>&1 || fail "setup: $tool is missing (scripts/install-deps.sh installs it)"
done
busybox=/bin/busybox
# (grep reads the whole list: with -q it could stop early and the list's
# writer fail on the closed pipe, which pipefail counts.)
{ [ -x "$busybox" ] && "$busybox" --list 2>/dev/null | grep -x insmod >/dev/null \
  && ! ldd "$busybox" >/dev/null 2>&1; } || fail "setup: $busybox is not the static busybox (busybox-static)"

# The programs, from the native build.
native="$build/native"
if ! { cmake -S "$root" -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$work/configure.log" 2>&1 \
       && cmake --build "$native" -j2 --target odflash odflash-pack odflash-usb-drive >"$work/build.log" 2>&1; }; then
  tail -n 20 "$work/configure.log" "$work/build.log"
  fail "setup: the programs do not build"
fi
odflash="$native/cli/odflash"
usb_drive="$native/sim/usb_gadget/odflash-usb-drive"
pack="$native/tools/odflash-pack"

# The kernel: Debian's linux-image-amd64 unpacked once, its modules indexed
# by depmod, and the uncompressed image (it boots in about half the time).
kdir="$work/kernel"
if [ ! -f "$kdir/ready" ]; then
  rm -rf "$kdir"; mkdir -p "$kdir"
  kernel_package() {
    apt-cache depends linux-image-amd64 2>/dev/null | sed -n 's/.*Depends: \(linux-image-[0-9].*\)/\1/p' | head -n 1
  }
  image="$(kernel_package)"
  # A machine whose package lists were never fetched knows no kernel yet.
  if [ -z "$image" ] && [ "$(id -u)" -eq 0 ]; then
    apt-get update -q >"$work/apt-update.log" 2>&1
    image="$(kernel_package)"
  fi
  [ -n "$image" ] || fail "setup: apt-cache knows no linux-image-amd64 (apt-get update first)"
  (cd "$kdir" && apt-get download "$image" >"$work/download.log" 2>&1) \
    || fail "setup: apt-get download $image failed: $(tail -n 3 "$work/download.log" | tr '\n' ' ')"
  dpkg-deb -x "$kdir"/linux-image-*.deb "$kdir/root" || fail "setup: dpkg-deb -x failed"
  rm -f "$kdir"/linux-image-*.deb
  kver="$(ls "$kdir/root/lib/modules" | head -n 1)"
  depmod -b "$kdir/root" "$kver" || fail "setup: depmod failed"
  # The compressed kernel carries one xz stream after its set-up code.
  vmlinuz="$kdir/root/boot/vmlinuz-$kver"
  offset="$(LC_ALL=C grep -obUaP '\xfd7zXZ\x00' "$vmlinuz" | head -n 1 | cut -d: -f1)"
  if [ -n "$offset" ] && tail -c +"$((offset + 1))" "$vmlinuz" >"$kdir/payload.xz" \
     && xz -dc --single-stream "$kdir/payload.xz" >"$kdir/vmlinux" 2>/dev/null \
     && [ "$(head -c 4 "$kdir/vmlinux" | od -An -c | tr -d ' ')" = '177ELF' ]; then
    :
  else
    rm -f "$kdir/vmlinux"  # the compressed kernel boots too, only slower
  fi
  rm -f "$kdir/payload.xz"
  touch "$kdir/ready"
fi
kver="$(ls "$kdir/root/lib/modules" | head -n 1)"
kernel="$kdir/vmlinux"
[ -f "$kernel" ] || kernel="$kdir/root/boot/vmlinuz-$kver"
[ -f "$kernel" ] || fail "setup: no kernel in $kdir"

# The initramfs: busybox, the modules in load order with their arguments,
# the programs with odflash's shared libraries, a user without privileges.
initrd="$work/initrd"
rm -rf "$initrd"; mkdir -p "$initrd"/{bin,modules,proc,sys,dev,etc,tmp,root}
cp "$busybox" "$initrd/bin/busybox"
for applet in $("$busybox" --list); do
  [ "$applet" = busybox ] || ln -sf busybox "$initrd/bin/$applet"
done
declare -A arguments=([dummy_hcd]="num=6" [usb-storage]="delay_use=0")
: >"$initrd/modules.list"
files=""
for m in ata_piix sr_mod sg usb-storage dummy_hcd libcomposite usb_f_fs virtio_pci 9pnet_virtio 9p; do
  deps="$(modprobe -d "$kdir/root" -S "$kver" --show-depends "$m" 2>&1)" \
    || fail "setup: the kernel has no module $m: $deps"
  files+="$(awk '$1 == "insmod" {print $2}' <<<"$deps")"$'\n'
done
awk 'NF && !seen[$0]++' <<<"$files" | while read -r ko; do
  name="$(basename "$ko")"
  case "$name" in
    *.xz) xz -dc "$ko" >"$initrd/modules/${name%.xz}"; name="${name%.xz}" ;;
    *.zst) zstd -dqc "$ko" >"$initrd/modules/${name%.zst}"; name="${name%.zst}" ;;
    *) cp "$ko" "$initrd/modules/$name" ;;
  esac
  echo "$name ${arguments[${name%.ko}]:-}" >>"$initrd/modules.list"
done
grep -q '^dummy_hcd.ko num=6' "$initrd/modules.list" || fail "setup: the module list is incomplete"
# Without their debugging information the programs load faster in the guest.
strip -o "$initrd/bin/odflash" "$odflash" && strip -o "$initrd/bin/odflash-usb-drive" "$usb_drive" \
  || fail "setup: the programs cannot be copied"
! ldd "$usb_drive" >/dev/null 2>&1 || fail "setup: odflash-usb-drive is not linked statically"
ldd "$odflash" | awk '$2 == "=>" && $3 ~ /^\// {print $3} $1 ~ /^\// {print $1}' | while read -r lib; do
  mkdir -p "$initrd$(dirname "$lib")"
  cp -L "$lib" "$initrd$lib"
done
# The loader where the program looks for it (its path is written into it).
interp="$(readelf -l "$odflash" | sed -n 's/.*interpreter: \(.*\)]/\1/p')"
mkdir -p "$initrd$(dirname "$interp")"; cp -L "$interp" "$initrd$interp"
printf 'root:x:0:0::/root:/bin/sh\ntester:x:1000:1000::/tmp:/bin/sh\n' >"$initrd/etc/passwd"
printf 'root:x:0:\ntester:x:1000:\n' >"$initrd/etc/group"
cp "$here/guest-init.sh" "$initrd/init"; chmod +x "$initrd/init"
cp "$here/guest-cases.sh" "$initrd/guest-cases.sh"
(cd "$initrd" && find . | cpio -o -H newc --quiet | gzip -1) >"$work/initrd.gz" || fail "setup: cpio failed"

# The shared folder: the package and its image, the drives, and what the
# guest writes back.
share="$work/share"
rm -rf "$share"; mkdir -p "$share"
head -c 4096 /dev/zero | tr '\0' 'M' >"$work/stub.exe"
# A 64 KiB image whose version record (at 80: two bytes, then model and
# version) says CDRW-4012A 120B.
LC_ALL=C awk 'BEGIN { for (i = 0; i < 65536; i++) printf "%c", (i * 31 + 3) % 251 + 1 }' >"$work/image.raw"
{ head -c 82 "$work/image.raw"; printf 'CDRW-4012A120B'; tail -c +97 "$work/image.raw"; } >"$share/firmware.bin"
[ "$(stat -c %s "$share/firmware.bin")" = 65536 ] || fail "setup: the test image is not 64 KiB"
"$pack" create -o "$share/odflash.exe" "$work/stub.exe" "$share/firmware.bin" >"$work/pack.log" 2>&1 \
  || fail "setup: odflash-pack create failed: $(tail -n 3 "$work/pack.log" | tr '\n' ' ')"
{
  for target in 1 2 3 4 5 6; do
    echo "drive adapter=0 target=$target vendor=ODVENDOR product=\"CD-RW TESTDRIVE\" revision=1.10 model=CDRW-4012A version=110B"
  done
  echo "fault drive=1 kind=write effect=check times=-1"
  echo "fault drive=2 kind=read effect=corrupt times=-1"
} >"$share/drives.txt"
chmod -R a+rwX "$share"

# One boot for every case, bounded in time.
start=$(date +%s)
timeout --kill-after=10 "$limit" qemu-system-x86_64 -M pc -smp 1 -m 256 -accel tcg -nographic -no-reboot \
  -kernel "$kernel" -initrd "$work/initrd.gz" \
  -append "console=ttyS0 quiet loglevel=3 panic=-1" \
  -device isa-debug-exit,iobase=0xf4,iosize=0x04 \
  -drive if=ide,media=cdrom,index=2 \
  -virtfs local,path="$share",mount_tag=share,security_model=none,id=share \
  >"$work/console.log" 2>&1 </dev/null
status=$?
took=$(( $(date +%s) - start ))
tr -d '\r' <"$work/console.log" | grep -E '^(PASS|FAIL) '
passes="$(tr -d '\r' <"$work/console.log" | grep -c '^PASS ')"
failures="$(tr -d '\r' <"$work/console.log" | grep -c '^FAIL ')"
echo "# one boot of $(basename "$kernel"), $took s; QEMU exit status $status; console in $work/console.log"
if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
  tail -n 20 "$work/console.log"
  fail "boot: no result within $limit s"
fi
if [ "$passes" -eq 0 ] && [ "$failures" -eq 0 ]; then
  tail -n 30 "$work/console.log"
  fail "boot: QEMU ended with status $status after $took s without a result"
fi
# isa-debug-exit: (failures << 1) | 1. Anything else means the guest never
# finished its cases (a crash, a panic, QEMU failing to start a device).
if [ $(( status & 1 )) -ne 1 ] || [ $(( status >> 1 )) -ne "$failures" ]; then
  tail -n 20 "$work/console.log"
  fail "boot: QEMU exit status $status does not fit the $failures failures printed"
fi
[ "$failures" -eq 0 ]
