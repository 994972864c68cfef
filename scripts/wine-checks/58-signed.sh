#!/usr/bin/env bash
# Signed updaters, end to end with the real odflash.exe under Wine (98 mode,
# our simulated ASPI layer, one simulated drive); the packaged updater is
# signed with osslsigncode and a throw-away certificate made here:
#  - the signed updater updates the drive, and its log ("/LOG FILE") says
#    what Wine's WinVerifyTrust answered. Found by experiment: Wine checks
#    the digest (0x80096010 for a changed file) but answers 0, trusted, for
#    a self-signed signer that no root vouches for, so the untrusted-signer
#    road is shown by the native tests with a fake system answer;
#  - the signed updater with one image byte changed and its adjustment word
#    re-balanced (the word sum is 0 again) gets the damaged-package message
#    and nothing is written to the drive; the log names the system's code.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"
e2e_on_display "$@"
trap 'e2e_session_end' EXIT

e2e_require "$e2e_stub" "$e2e_robot_exe" "$e2e_layer" "$e2e_pack" || exit 0
e2e_session_start win98 || exit 0

# sign_package: $e2e_dir/odflash.exe signed in place (sha256); the package's
# own length (before signing) in $package_length.
sign_package() {
  package_length="$(stat -c %s "$e2e_dir/odflash.exe")"
  (cd "$e2e_dir" &&
     openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 \
       -subj '/CN=odflash test signer' >/dev/null 2>&1 &&
     osslsigncode sign -certs cert.pem -key key.pem -h sha256 -in odflash.exe -out signed.exe \
       >sign.out 2>&1 && mv signed.exe odflash.exe)
}

# The verdict line the program wrote into its log.
log_verdict() { tr -d '\r' <"$e2e_dir/odflash.log" 2>/dev/null | grep -a '^signature:' | head -n 1; }

drive_line='drive adapter=0 target=1 vendor="ODSIM" product="CDRW OD-5224S" revision="1.00" model="OD-5224S" version="1.0A" state="drive.state"'

# ---------------------------------------------------------------- scenario 1
e2e_scenario 1-signed
e2e_image "$e2e_dir/new.bin" 16384 "OD-5224S  1.2B"
e2e_package "$e2e_dir/new.bin" || exit 0
if ! sign_package; then
  cat "$e2e_dir/sign.out" 2>/dev/null
  odflash_fail "$e2e_name: osslsigncode signs the packaged updater"
  exit 0
fi
e2e_check "odflash-pack verify: signed, digest matches" \
  bash -c "'$e2e_pack' verify '$e2e_dir/odflash.exe' | grep -q 'signed, digest matches'"
e2e_drives <<<"$drive_line"
e2e_start /LOG FILE
e2e_update_and_decline update "the signed updater updates the drive"
e2e_check_end "the program ends (exit code 0)" 15
e2e_state_image "$e2e_dir/drive.state" "$e2e_dir/programmed.bin"
e2e_check "the drive holds the image (state file)" cmp -s "$e2e_dir/new.bin" "$e2e_dir/programmed.bin"
verdict="$(log_verdict)"
echo "    Wine's WinVerifyTrust on the intact file: ${verdict:-no line}"
e2e_check "the log says what the system found, and it is not a changed file ($verdict)" \
  bash -c "[ -n '$verdict' ] && ! grep -q 'changed after signing' <<<'$verdict'"

# ---------------------------------------------------------------- scenario 2
e2e_scenario 2-signed-tampered
e2e_image "$e2e_dir/new.bin" 16384 "OD-5224S  1.2B"
e2e_package "$e2e_dir/new.bin" || exit 0
sign_package || { odflash_fail "$e2e_name: osslsigncode signs the packaged updater"; exit 0; }
# One image byte (the low byte of a word) changed by one, and the adjustment
# word at the package's end moved back by the same amount.
where=$((package_length - 8 - 16384 + 4000))
byte="$(od -An -tu1 -j "$where" -N1 "$e2e_dir/odflash.exe" | tr -d ' ')"
new=$(((byte + 1) % 256))
delta=$((new - byte))
printf "\\$(printf '%03o' "$new")" | dd of="$e2e_dir/odflash.exe" bs=1 seek="$where" conv=notrunc status=none
adj_at=$((package_length - 4))
adj="$(od -An -tu4 -j "$adj_at" -N4 "$e2e_dir/odflash.exe" | tr -d ' ')"
adj=$(((adj - delta) & 0xFFFFFFFF))
printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $((adj & 255)) $((adj >> 8 & 255)) $((adj >> 16 & 255)) $((adj >> 24 & 255)))" \
  | dd of="$e2e_dir/odflash.exe" bs=1 seek="$adj_at" conv=notrunc status=none
e2e_check "odflash-pack verify: the tampered file is refused as changed after signing" \
  bash -c "'$e2e_pack' verify '$e2e_dir/odflash.exe' 2>&1 | grep -q 'signature mismatch'"
e2e_drives <<<"$drive_line"
e2e_start /LOG FILE
e2e_robot shown "\"ERROR\": \"\\r\\nThis file maybe damage please get new one!\"" <<EOF
wait-dialog "ERROR" 60
expect-text 1015 "\r\nThis file maybe damage please get new one!"
click 1
wait-gone 10
EOF
e2e_check_end "the program ends (exit code 0)" 15
e2e_exec_lines >"$e2e_dir/exec.txt"
e2e_check "no command reached the drive" test ! -s "$e2e_dir/exec.txt"
programmed="$(e2e_state_field "$e2e_dir/drive.state" program_count)"
e2e_check "the drive was never programmed (program count: ${programmed:-none})" \
  test -z "$programmed" -o "$programmed" = 0
verdict="$(log_verdict)"
echo "    Wine's WinVerifyTrust on the tampered file: ${verdict:-no line}"
e2e_check "the log names the changed file ($verdict)" \
  bash -c "grep -q 'changed after signing' <<<'$verdict'"
