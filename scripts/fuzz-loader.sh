#!/usr/bin/env bash
# Builds the loader fuzzer with clang and runs it for a while (default 300 s).
#   scripts/fuzz-loader.sh [SECONDS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-fuzz"
secs="${1:-300}"
# Every library is instrumented for coverage; only the fuzzer itself links libFuzzer.
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined" \
  "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined" \
  -DKV_BUILD_AUDIO=OFF -DKV_BUILD_KVPACK=OFF -DKV_BUILD_BENCH=OFF -DKV_BUILD_TESTS=ON >/dev/null
ninja -C "$build" kvfuzz_loader kvfuzz_make_seeds
corpus="$build/fuzz-corpus"
mkdir -p "$corpus"
"$build/bin/kvfuzz_make_seeds" "$corpus"
# The memory limit is the loader's own promise (256 MB for any input); the sanitizer's
# quarantine of freed memory is kept small so that it does not count against it.
ASAN_OPTIONS="${ASAN_OPTIONS:-quarantine_size_mb=16:detect_leaks=0}" \
  "$build/bin/kvfuzz_loader" "$corpus" -max_total_time="$secs" -rss_limit_mb=256 \
  -malloc_limit_mb=256 -max_len=65536 -timeout=10 -print_final_stats=1
