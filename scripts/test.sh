#!/usr/bin/env bash
# Runs every test of the project from any state of the machine: installs what
# is missing, builds the native, the sanitizer and the Windows builds, runs the
# native tests in each native build, then the Windows checks under Wine, and
# ends with one line "N passed, N failed".
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
build="${ODFLASH_BUILD_DIR:-$root/build}"
jobs="$(nproc 2>/dev/null || echo 2)"

bash scripts/install-deps.sh || { echo "dependency installation failed"; echo "0 passed, 1 failed"; exit 1; }

passed=0
failed=0
failures=()

configure_and_build() {  # name, extra cmake arguments...
  local name="$1"; shift
  echo "== build $name"
  if cmake -S "$root" -B "$build/$name" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >"$build/$name.configure.log" 2>&1 \
     && cmake --build "$build/$name" -j "$jobs" >"$build/$name.build.log" 2>&1; then
    passed=$((passed + 1))
    return 0
  fi
  tail -n 40 "$build/$name.configure.log" "$build/$name.build.log" 2>/dev/null
  failed=$((failed + 1)); failures+=("build $name")
  return 1
}

run_ctest() {  # name
  local name="$1" log="$build/$1.ctest.log"
  echo "== native tests ($name)"
  (cd "$build/$name" && ctest --output-on-failure -j "$jobs" --timeout 300) >"$log" 2>&1
  local summary p f t
  summary="$(grep -E '[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)"
  if [ -z "$summary" ]; then
    tail -n 40 "$log"
    failed=$((failed + 1)); failures+=("ctest $name: no summary")
    return
  fi
  f="$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$summary")"
  t="$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$summary")"
  p=$((t - f))
  echo "   $summary"
  passed=$((passed + p)); failed=$((failed + f))
  if [ "$f" -ne 0 ]; then
    grep -E '^\s*[0-9]+ - ' "$log" | sed "s/^/   failed ($name): /"
    failures+=("ctest $name: $f failed")
  fi
}

debian_package_check() {  # builds the Debian package, installs it, runs odflash --help
  local log="$build/debian-package.log" sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "== Debian package (cpack, dpkg -i, odflash --help)"
  rm -f "$build"/native/odflash_*.deb
  if (cd "$build/native" && cpack -G DEB) >"$log" 2>&1 \
     && $sudo dpkg -i "$build"/native/odflash_*.deb >>"$log" 2>&1 \
     && /usr/bin/odflash --help >>"$log" 2>&1 \
     && /usr/bin/odflash-pack --help >>"$log" 2>&1 \
     && test -f /usr/share/man/man1/odflash.1 && test -f /usr/share/man/man1/odflash-pack.1; then
    passed=$((passed + 1))
  else
    tail -n 40 "$log"
    failed=$((failed + 1)); failures+=("Debian package")
  fi
  $sudo dpkg -r odflash >>"$log" 2>&1 || true
}

mkdir -p "$build"

if configure_and_build native; then run_ctest native; debian_package_check; fi
if configure_and_build asan -DODFLASH_SANITIZE=address; then
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 run_ctest asan
fi
if [ -d "$root/tests/threads" ] && configure_and_build tsan -DODFLASH_SANITIZE=thread; then
  TSAN_OPTIONS=halt_on_error=1 run_ctest tsan
fi

# run_script NAME COMMAND...: a script that prints "PASS ..." and "FAIL ..."
# lines, counted. A script that stops early (an error, a killed helper) may
# have printed some PASS lines and lost the rest: its own non-zero exit is one
# more failure, as is a script that printed no PASS or FAIL line at all.
run_script() {
  local name="$1" out status p f
  shift
  out="$(ODFLASH_BUILD_DIR="$build" "$@" 2>&1)"
  status=$?
  echo "$out" | sed 's/^/   /'
  p="$(grep -c '^PASS ' <<<"$out" || true)"
  f="$(grep -c '^FAIL ' <<<"$out" || true)"
  if [ "$status" -ne 0 ]; then
    echo "   FAIL $name: the script exited with status $status"
    f=$((f + 1))
  elif [ "$p" -eq 0 ] && [ "$f" -eq 0 ]; then
    echo "   FAIL $name: the script printed no PASS or FAIL line"
    f=1
  fi
  passed=$((passed + p)); failed=$((failed + f))
  [ "$f" -eq 0 ] || failures+=("$name: $f failed")
}

# Fuzz targets: a short bounded run of each (the long run is
# scripts/fuzz.sh --runs 10000000).
echo "== fuzz (20 s per target)"
run_script fuzz bash scripts/fuzz.sh --seconds 20

# The real-kernel test: Debian's kernel booted once in QEMU, odflash run in it
# against USB virtual drives and QEMU's DVD drive (scripts/qemu).
echo "== real kernel in QEMU"
run_script qemu bash scripts/qemu/real-kernel-test.sh

if configure_and_build mingw -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake"; then
  # The Windows checks under Wine.
  for check in "$root"/scripts/wine-checks/*.sh; do
    [ -e "$check" ] || continue
    echo "== $(basename "$check")"
    run_script "$(basename "$check")" bash "$check"
  done
fi

if [ ${#failures[@]} -ne 0 ]; then
  printf 'failed: %s\n' "${failures[@]}"
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
