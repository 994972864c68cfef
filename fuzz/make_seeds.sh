#!/usr/bin/env bash
# Makes the seed corpora of fuzz/corpus/ with our own tools: packages built by
# odflash-pack (unsigned, and signed with osslsigncode and a throw-away
# certificate), the drive answers and sense bytes the SG_IO back end sees,
# and a trace that odflash writes of an update on a simulated drive.
#
#   bash fuzz/make_seeds.sh NATIVE_BUILD_DIR
#
# The corpora are kept in the repository; run this only to make them anew.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
native="$(cd "${1:?native build folder (with tools/odflash-pack and cli/odflash-simulated)}" && pwd)"
pack="$native/tools/odflash-pack"
corpus="$root/fuzz/corpus"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"

# A plain image: a pattern, the version record at 80 (two unused bytes, then
# the text); with "tag", the vendor tag at 0xFFD0 and the record at 0xFFE0.
image() {  # file size version [tag]
  head -c "$2" /dev/zero | tr '\0' '\125' >"$1"
  if [ "${4:-}" = tag ]; then
    printf 'Divevura' | dd of="$1" bs=1 seek=$((0xFFD0)) conv=notrunc status=none
    printf '\0\0%s' "$3" | dd of="$1" bs=1 seek=$((0xFFE0)) conv=notrunc status=none
  else
    printf '\0\0%s' "$3" | dd of="$1" bs=1 seek=80 conv=notrunc status=none
  fi
}

# A 32-bit executable of headers only (0x200 bytes), as small as a signing
# tool accepts: "MZ", the PE header at 0x40, an optional header with 16
# directories.
pe_stub() {
  python3 - "$1" <<'EOF'
import struct, sys
d = bytearray(0x200)
d[0:2] = b'MZ'; struct.pack_into('<I', d, 0x3C, 0x40)
d[0x40:0x44] = b'PE\0\0'
struct.pack_into('<HHIIIHH', d, 0x44, 0x14C, 0, 0, 0, 0, 96 + 16 * 8, 0x102)
o = 0x58
struct.pack_into('<H', d, o, 0x10B)
struct.pack_into('<II', d, o + 32, 0x1000, 0x200)
struct.pack_into('<II', d, o + 56, 0x1000, 0x200)
struct.pack_into('<IH', d, o + 64, 0xCED8, 2)
struct.pack_into('<I', d, o + 92, 16)
open(sys.argv[1], 'wb').write(d)
EOF
}

openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 \
  -subj '/CN=odflash seed signer' 2>/dev/null
pe_stub stub.exe
head -c 1001 /dev/zero | tr '\0' '\220' >plain-stub.bin
image a.bin 4096 "OD-5224S  1.2B"
image b.bin 4100 "K52R-T    115K"
image t.bin $((0x10000)) "K52R-TA   1160" tag
image s.bin 96 "S"

mkdir -p "$corpus"/{fuzz_package_reader,fuzz_pe_signature,fuzz_drive_answers,fuzz_sense,fuzz_trace_reader}
"$pack" create -o "$corpus/fuzz_package_reader/one-image" plain-stub.bin a.bin >/dev/null
"$pack" create -o "$corpus/fuzz_package_reader/two-images" plain-stub.bin s.bin b.bin >/dev/null
"$pack" create -o "$corpus/fuzz_package_reader/tagged-image" plain-stub.bin t.bin >/dev/null
"$pack" create -o pe-one.exe stub.exe a.bin >/dev/null
"$pack" create -o pe-two.exe stub.exe s.bin b.bin >/dev/null
for hash in sha1 sha256; do
  osslsigncode sign -certs cert.pem -key key.pem -h "$hash" -in pe-one.exe -out "signed-one-$hash.exe" >/dev/null
  osslsigncode sign -certs cert.pem -key key.pem -h "$hash" -in pe-two.exe -out "signed-two-$hash.exe" >/dev/null
done
cp signed-one-sha256.exe "$corpus/fuzz_package_reader/signed-padded"
cp signed-two-sha1.exe "$corpus/fuzz_package_reader/signed-unpadded"
cp pe-one.exe "$corpus/fuzz_pe_signature/unsigned-package"
cp stub.exe "$corpus/fuzz_pe_signature/stub"
cp signed-one-sha1.exe signed-one-sha256.exe signed-two-sha1.exe signed-two-sha256.exe \
   "$corpus/fuzz_pe_signature/"

# SG_IO answers as fuzz/fuzz_sg_io_answers.h reads them: a choice byte,
# status, host status, driver status, sense length, sense bytes, data,
# duration.
good_answer() {  # data bytes (printf escapes)
  printf '\0\0\0\0\0%b\001' "$1"
}
inquiry='\005\200\005\062\037\0\0\0ODSIM   CDRW OD-5224S   1.00'
vendor='\0\0OD-5224S  1.0A'
{ good_answer "$inquiry"; good_answer "$vendor"; } >"$corpus/fuzz_drive_answers/one-drive"
{ good_answer "${inquiry/OD-5224S/K52R-T  }"; good_answer '\0\0K52R-T    114Z'; } \
  >"$corpus/fuzz_drive_answers/dos-only-model"
check_condition() {  # asc ascq
  printf '\0\002\0\0\022\160\0\002\0\0\0\0\012\0\0\0\0%b%b\0\0\0\0\001' "$1" "$2"
}
{ printf '\001'; check_condition '\004' '\001'; check_condition '\004' '\001'; good_answer ''; } \
  >"$corpus/fuzz_sense/becoming-ready-then-good"
{ printf '\000'; check_condition '\050' '\000'; } >"$corpus/fuzz_sense/medium-changed"
{ printf '\002'; check_condition '\044' '\000'; check_condition '\044' '\000'; check_condition '\044' '\000';
  check_condition '\044' '\000'; check_condition '\044' '\000'; } >"$corpus/fuzz_sense/invalid-field-every-attempt"
{ printf '\000'; printf '\010\0\007\0\0\0\001'; } >"$corpus/fuzz_sense/host-error"

# A trace of a whole update on a simulated drive, written by odflash itself.
cat >drives.txt <<'EOF'
drive adapter=0 target=1 vendor="ODSIM" product="CDRW OD-5224S" revision="1.00" model="OD-5224S" version="1.0A"
EOF
image up.bin 2048 "OD-5224S  1.2B"
"$pack" create -o upd.exe plain-stub.bin up.bin >/dev/null
ODFLASH_SIMULATED_DRIVES=drives.txt "$native/cli/odflash-simulated" update --yes --trace trace.jsonl \
  upd.exe >/dev/null 2>&1 || true
cp trace.jsonl "$corpus/fuzz_trace_reader/update-session"
head -n 3 trace.jsonl >"$corpus/fuzz_trace_reader/identification-only"
ls -l "$corpus"/*
