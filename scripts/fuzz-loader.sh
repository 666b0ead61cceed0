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
"$build/bin/kvfuzz_loader" "$corpus" -max_total_time="$secs" -rss_limit_mb=2048 \
  -max_len=65536 -timeout=10
