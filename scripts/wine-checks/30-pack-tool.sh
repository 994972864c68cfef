#!/usr/bin/env bash
# The packaging tool on both sides: the native odflash-pack and
# odflash-pack.exe under Wine build byte-identical packages from the same
# stub and images; the Windows tool verifies, lists and extracts the native
# package as the native tool does; a package with one byte changed is
# reported damaged by both.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../wine-env.sh"

native="$odflash_native_dir/tools/odflash-pack"
windows="$odflash_mingw_dir/tools/odflash-pack.exe"
stub="$odflash_mingw_dir/app/odflash.exe"
work="$ODFLASH_BUILD_DIR/wine-checks/pack-tool"
trap 'odflash_wine_stop' EXIT

missing=0
for file in "$native" "$windows" "$stub"; do
  if [ ! -f "$file" ]; then
    odflash_fail "$(basename "$file") built ($file)"
    missing=1
  fi
done
[ "$missing" -eq 0 ] || exit 0
if ! odflash_wine_prefix; then
  odflash_fail "Wine prefix created in $WINEPREFIX"
  exit 0
fi

rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 0
cp "$stub" stub.exe
cp "$windows" odflash-pack.exe

# make_image <file> <size> <version text> [tagged]: a plain firmware image
# with its version record at 80, or (tagged) the vendor tag at 0xFFD0 and
# the record at 0xFFE0.
make_image() {
  local file="$1" size="$2" version="$3" record_at=80
  yes "firmware bytes of $version " | head -c "$size" >"$file"
  if [ "${4:-}" = tagged ]; then
    printf 'Divevura' | dd of="$file" bs=1 seek=$((0xFFD0)) conv=notrunc status=none
    record_at=$((0xFFE0))
  fi
  printf '\0\0%s' "$version" | dd of="$file" bs=1 seek="$record_at" conv=notrunc status=none
  if [ "${#version}" -lt 14 ]; then
    printf '\0' | dd of="$file" bs=1 seek=$((record_at + 2 + ${#version})) conv=notrunc status=none
  fi
}
make_image image-a.bin 4096 "PROBE DRVE1.00"
make_image image-b.bin 65536 "PROBE DRVE1.10" tagged

win() {  # runs odflash-pack.exe here; stdout without carriage returns
  odflash_wine 120 ./odflash-pack.exe "$@" | tr -d '\r'
  return "${PIPESTATUS[0]}"
}

"$native" create -o native.exe stub.exe image-a.bin image-b.bin >/dev/null
native_status=$?
win create -o windows.exe stub.exe image-a.bin image-b.bin >/dev/null
windows_status=$?
if [ "$native_status" -eq 0 ] && [ "$windows_status" -eq 0 ]; then
  odflash_pass "both tools create a package"
else
  odflash_fail "both tools create a package (native $native_status, Windows $windows_status)"
fi
if [ -f native.exe ] && [ -f windows.exe ] && cmp -s native.exe windows.exe; then
  odflash_pass "packages of both tools are byte-identical"
else
  odflash_fail "packages of both tools are byte-identical"
fi

win verify native.exe >/dev/null
odflash_check "odflash-pack.exe verify accepts the native package" test "$?" -eq 0

native_list="$("$native" list --json native.exe)"
native_list_status=$?
windows_list="$(win list --json native.exe)"
windows_list_status=$?
if [ "$native_list_status" -eq 0 ] && [ "$windows_list_status" -eq 0 ] \
   && [ -n "$native_list" ] && [ "$native_list" = "$windows_list" ]; then
  odflash_pass "list --json agrees on both sides"
else
  diff <(echo "$native_list") <(echo "$windows_list") | head -n 20
  odflash_fail "list --json agrees on both sides (status $native_list_status/$windows_list_status)"
fi
if grep -q 'PROBE DRVE1.00' <<<"$windows_list" && grep -q 'PROBE DRVE1.10' <<<"$windows_list"; then
  odflash_pass "list --json names both version texts"
else
  echo "$windows_list"
  odflash_fail "list --json names both version texts"
fi

# Entry 0 is the image given last.
"$native" extract native.exe 0 -o native-entry0.bin >/dev/null
win extract native.exe 0 -o windows-entry0.bin >/dev/null
if cmp -s native-entry0.bin image-b.bin && cmp -s windows-entry0.bin image-b.bin; then
  odflash_pass "both tools extract entry 0 as the image given last"
else
  odflash_fail "both tools extract entry 0 as the image given last"
fi

# One byte changed, once in the executable part and once in an image.
size="$(stat -c %s native.exe)"
for where in 1000 $((size - 100)); do
  cp native.exe damaged.exe
  byte="$(od -An -tu1 -j "$where" -N1 damaged.exe | tr -d ' ')"
  printf "\\$(printf '%03o' $(((byte + 1) % 256)))" \
    | dd of=damaged.exe bs=1 seek="$where" conv=notrunc status=none
  "$native" verify damaged.exe >/dev/null 2>&1
  native_status=$?
  win verify damaged.exe >/dev/null 2>&1
  windows_status=$?
  if [ "$native_status" -eq 1 ] && [ "$windows_status" -eq 1 ]; then
    odflash_pass "byte $where changed: both tools report the package damaged"
  else
    odflash_fail "byte $where changed: both tools report the package damaged (native $native_status, Windows $windows_status)"
  fi
done
