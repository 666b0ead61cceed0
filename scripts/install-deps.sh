#!/usr/bin/env bash
# The one list of Debian packages the project needs to build, test and benchmark.
# Run as root (or through sudo) on Debian 12.
set -euo pipefail

PACKAGES=(
  # toolchain; Python writes the stubs through which kvrun loads its modules, and binutils'
  # nm and objcopy read and embed them; lld lays out kvrun's start-up code
  build-essential cmake ninja-build ccache pkg-config clang python3 binutils lld
  # core libraries
  zlib1g-dev libpng-dev libsqlite3-dev
  # JSON project manifests read by the kvpack packer
  nlohmann-json3-dev
  # platform layer
  libsdl2-dev
  # graphics: OpenGL 3.3 through libepoxy, Mesa's EGL and software drivers for headless
  # rendering, matrices, image decoders
  libepoxy-dev libglm-dev libegl1-mesa-dev libgl1-mesa-dri libjpeg62-turbo-dev libgif-dev
  libtiff-dev
  # fonts: rasterised with FreeType, names matched through fontconfig
  libfreetype-dev libfontconfig-dev fonts-dejavu-core
  # faces with the metrics of Arial, Times New Roman and Courier New, so that text laid out
  # for those fonts keeps its widths
  fonts-liberation2
  # the runner's own windows (loading window and other forms), and the desktop's file and
  # colour dialogs
  libimgui-dev libgtk-3-dev
  # video splash screens
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
  # audio library
  libopenal-dev libopenal1 libvorbis-dev
  # the runner's sounds: WAV and other sample files, MIDI through a General MIDI sound font,
  # MP3, CD audio from drives and disc images
  libsndfile1-dev libfluidsynth-dev timgm6mb-soundfont libmpg123-dev libcdio-dev
  libcdio-paranoia-dev
  # external functions of native libraries
  libffi-dev
  # multiplayer sessions
  libenet-dev
  # tests and benchmarks
  libgtest-dev libbenchmark-dev lua5.4 sox lame
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
