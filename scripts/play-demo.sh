#!/usr/bin/env bash
# Builds the runner and the bundled demo game, then shows the demo.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KV_BUILD_DIR:-$root/build}"
bash "$root/scripts/build.sh"
"$build/bin/kvrun" --info "$build/examples/demo.kvgame"
