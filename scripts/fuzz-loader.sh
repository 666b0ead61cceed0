#!/usr/bin/env bash
# Builds the loader fuzzer with clang and runs it for a while (default 300 s).
#   scripts/fuzz-loader.sh [SECONDS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-fuzz"
secs="${1:-300}"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKV_BUILD_AUDIO=OFF -DKV_BUILD_BENCH=OFF >/dev/null
ninja -C "$build" kvfuzz_loader kvfuzz_make_seeds
corpus="$build/fuzz-corpus"
mkdir -p "$corpus"
"$build/bin/kvfuzz_make_seeds" "$corpus"
"$build/bin/kvfuzz_loader" "$corpus" -max_total_time="$secs" -rss_limit_mb=2048 \
  -max_len=65536 -timeout=10
