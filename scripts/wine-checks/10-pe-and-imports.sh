#!/usr/bin/env bash
# The Windows executables: odflash.exe is a 32-bit GUI program with PE
# subsystem version 4.0 (the Windows 9x and NT4 loaders refuse higher ones),
# and every function it imports statically is on res/imports-allowlist.txt,
# which lists only what Windows 95/98/Me and NT4 all export. The device
# layer's optional libraries (device setup, ASPI) must never be static
# imports. No Wine needed.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../wine-env.sh"

objdump=i686-w64-mingw32-objdump
exe="$odflash_mingw_dir/app/odflash.exe"
pack_exe="$odflash_mingw_dir/tools/odflash-pack.exe"
probe_exe="$odflash_mingw_dir/tests-win32/device_probe.exe"
allowlist="$odflash_root/res/imports-allowlist.txt"

odflash_check "odflash.exe built" test -f "$exe"
odflash_check "odflash-pack.exe built" test -f "$pack_exe"
[ -f "$exe" ] || exit 0

headers="$("$objdump" -p "$exe" 2>/dev/null)"
field() {  # name: the value of one header field
  awk -v name="$1" '$1 == name { print $2; exit }' <<<"$headers"
}

odflash_check "odflash.exe is PE32 for i386" \
  grep -q 'file format pei-i386' <<<"$headers"
if [ "$(field Magic)" = "010b" ]; then
  odflash_pass "odflash.exe has the PE32 optional header"
else
  odflash_fail "odflash.exe has the PE32 optional header (magic $(field Magic))"
fi
if [ "$(field Subsystem)" = "00000002" ]; then
  odflash_pass "odflash.exe is a GUI program"
else
  odflash_fail "odflash.exe is a GUI program (subsystem $(field Subsystem))"
fi
version="$(field MajorSubsystemVersion).$(field MinorSubsystemVersion)"
if [ "$version" = "4.0" ]; then
  odflash_pass "odflash.exe subsystem version 4.0"
else
  odflash_fail "odflash.exe subsystem version 4.0 (found $version)"
fi

if out="$(bash "$odflash_root/scripts/check-imports.sh" "$exe" "$allowlist" 2>&1)"; then
  odflash_pass "odflash.exe imports only allowlisted functions"
else
  echo "$out"
  odflash_fail "odflash.exe imports only allowlisted functions"
fi

# The check itself: with one imported function taken off the list, it must
# name that function and fail.
reduced="$(mktemp)"
grep -v '^USER32.DLL!MessageBoxA$' "$allowlist" >"$reduced"
out="$(bash "$odflash_root/scripts/check-imports.sh" "$exe" "$reduced" 2>&1)"
status=$?
rm -f "$reduced"
if [ "$status" -eq 1 ] && [ "$out" = "not allowed: USER32.DLL!MessageBoxA" ]; then
  odflash_pass "import check reports a function missing from the list"
else
  echo "$out"
  odflash_fail "import check reports a function missing from the list (status $status)"
fi

# The allowlist itself stays honest about the device-setup library.
if grep -v '^[[:space:]]*#' "$allowlist" | grep -qiE '^[[:space:]]*(SETUPAPI|WNASPI32)'; then
  odflash_fail "allowlist names no device-setup or ASPI function"
else
  odflash_pass "allowlist names no device-setup or ASPI function"
fi

# The probe links every Win32 binding of the device layer. The listing is taken on its own, so that its own failure, or a listing with
# nothing in it, fails the check instead of reading as "no such import".
if [ -f "$probe_exe" ]; then
  if ! listing="$(bash "$odflash_root/scripts/check-imports.sh" --list "$probe_exe" 2>&1)"; then
    echo "$listing" | sed 's/^/    /'
    odflash_fail "device layer loads SETUPAPI.DLL and WNASPI32.DLL at run time only (the import listing failed)"
  elif ! grep -q '^KERNEL32\.DLL!' <<<"$listing"; then
    echo "$listing" | head -n 5 | sed 's/^/    /'
    odflash_fail "device layer loads SETUPAPI.DLL and WNASPI32.DLL at run time only (the import listing shows no KERNEL32.DLL import)"
  elif late="$(grep -iE '^(SETUPAPI|WNASPI32)\.DLL!' <<<"$listing")"; then
    echo "$late"
    odflash_fail "device layer loads SETUPAPI.DLL and WNASPI32.DLL at run time only"
  else
    odflash_pass "device layer loads SETUPAPI.DLL and WNASPI32.DLL at run time only"
  fi
else
  odflash_fail "device_probe.exe built"
fi
