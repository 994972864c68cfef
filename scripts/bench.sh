#!/usr/bin/env bash
# Builds the benchmarks in an optimised native build and runs them. Each
# prints the ratios it measured in this one run as "name: value" lines:
#   verify_vs_read_ratio    package verification time / plain reading time
#                           of the same package of more than 256 MB
#   engine_overhead_ratio   one 512 KiB update through the whole stack /
#                           the same 1025 commands sent straight to the drive
#   latency_1ms_ratio       the same update at 1 ms per command / the ideal
#                           (commands x 1 ms)
#   parallel_8_ratio        odflash update --all on 8 drives / the same update
#                           on 1 drive, 1 ms per command (the drives sleep)
#   latency_ratio           one drive's whole odflash update / (commands x
#                           1 ms), the drive spinning to each deadline
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ODFLASH_BUILD_DIR:-$root/build}/bench"
bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target bench_package_verify bench_flash_engine bench_parallel_update >/dev/null
echo "== package verification"
"$build/bench/package_verify/bench_package_verify"
echo "== flash engine"
"$build/bench/flash_engine/bench_flash_engine"
echo "== many drives at once"
"$build/bench/parallel_update/bench_parallel_update"
