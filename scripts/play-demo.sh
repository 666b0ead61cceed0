#!/usr/bin/env bash
# Builds the runner and the bundled demo game, then plays the demo in a window. Where no
# display exists (no DISPLAY or WAYLAND_DISPLAY), it runs the demo headless for 200 steps
# with scripted arrow keys and saves the last frame as a screenshot and the sound as a
# WAV recording instead.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KV_BUILD_DIR:-$root/build}"
bash "$root/scripts/build.sh"
game="$build/examples/demo.kvgame"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ "${1:-}" != "--headless" ]; then
  echo "play-demo: playing $game (arrow keys move, Esc quits)"
  exec "$build/bin/kvrun" "$game"
fi
shot="$build/demo-screenshot.png"
sound="$build/demo-sound.wav"
echo "play-demo: no display here, so the demo runs headless for 200 steps (about 7 seconds"
echo "play-demo: of game time) with scripted arrow keys from examples/demo/demo-input.txt"
"$build/bin/kvrun" --headless --steps 200 --input "$root/examples/demo/demo-input.txt" \
  --screenshot "200:$shot" --audio-out "$sound" "$game"
echo "play-demo: the last frame is in $shot"
echo "play-demo: what a player would have heard is in $sound"
