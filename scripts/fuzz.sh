#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each on its seed corpus.
#
#   bash scripts/fuzz.sh [--seconds S | --runs N] [TARGET...]
#
# --seconds S  each target runs S seconds (default 20: the short run of the
#              test command)
# --runs N     each target runs N executions (the long run: --runs 10000000)
#
# New inputs that a run finds go to $ODFLASH_BUILD_DIR/fuzz-work/<target>,
# never into the kept corpus fuzz/corpus/<target>; a crash leaves its input
# there too (crash-*, leak-*, timeout-*): fix the fault, then copy the input
# into fuzz/corpus/<target> so that every later run replays it. Prints one
# "PASS fuzz <target>: N runs ..." or "FAIL fuzz <target>: ..." line per
# target and exits non-zero when any failed.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ODFLASH_BUILD_DIR:-$root/build}"
mode="-max_total_time=20"
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) mode="-max_total_time=$2"; shift 2 ;;
    --runs) mode="-runs=$2"; shift 2 ;;
    -h|--help) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) targets+=("$1"); shift ;;
  esac
done
if [ ${#targets[@]} -eq 0 ]; then
  targets=(fuzz_package_reader fuzz_pe_signature fuzz_drive_answers fuzz_sense fuzz_trace_reader)
fi

# Largest input per target: a package seed holds a 64 KiB image behind its
# vendor tag; the others are small.
max_len_of() {
  case "$1" in
    fuzz_package_reader) echo 70000 ;;
    fuzz_pe_signature) echo 16384 ;;
    *) echo 8192 ;;
  esac
}

dir="$build/fuzz"
mkdir -p "$build"
if ! CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
       -DODFLASH_FUZZ=ON >"$build/fuzz.configure.log" 2>&1 \
   || ! cmake --build "$dir" -j "${ODFLASH_FUZZ_JOBS:-2}" --target "${targets[@]}" \
       >"$build/fuzz.build.log" 2>&1; then
  tail -n 40 "$build/fuzz.configure.log" "$build/fuzz.build.log" 2>/dev/null
  for t in "${targets[@]}"; do echo "FAIL fuzz $t: the fuzz build failed"; done
  exit 1
fi

failed=0
for t in "${targets[@]}"; do
  work="$build/fuzz-work/$t"
  mkdir -p "$work/new"
  log="$work/run.log"
  (cd "$work" && UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ASAN_OPTIONS=detect_leaks=1 \
     "$dir/fuzz/$t" "$mode" -max_len="$(max_len_of "$t")" -timeout=10 -rss_limit_mb=2048 \
     -print_final_stats=1 "$work/new" "$root/fuzz/corpus/$t") >"$log" 2>&1
  status=$?
  runs="$(grep -oE '^Done [0-9]+ runs in [0-9]+ second' "$log" | tail -n 1)"
  if [ "$status" -eq 0 ] && [ -n "$runs" ]; then
    echo "PASS fuzz $t: ${runs#Done }s, nothing found"
  else
    grep -E 'ERROR|SUMMARY|crash-|leak-|timeout-|runtime error' "$log" | head -n 20 | sed 's/^/    /'
    echo "FAIL fuzz $t: status $status (log $log)"
    failed=1
  fi
done
exit "$failed"
