#!/usr/bin/env bash
# Builds the benchmarks (Release) and compares CalcFileMd5 with md5sum on the
# same 1 GiB file. Usage: bench/md5_vs_md5sum.sh [build-dir] [size-MiB]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-bench}"
mib="${2:-1024}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMORA_BENCH=ON -DLUMORA_TESTS=OFF >/dev/null
cmake --build "$build" --target md5_bench lumora_config -j "$(nproc)"
file="${TMPDIR:-/tmp}/lumora-md5-bench-$$.bin"
trap 'rm -f "$file"' EXIT
"$build/bin/md5_bench" "$file" "$mib" 3
