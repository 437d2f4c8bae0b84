#!/usr/bin/env bash
# The one list of Debian packages that building, running and testing Vexmor need.
# As root it installs what is missing; otherwise it prints the command to run.
set -euo pipefail

packages=(
  # toolchain; libclang-rt-dev is the sanitizer and libFuzzer runtime of Debian's default clang
  build-essential cmake ninja-build clang libclang-rt-dev clang-format python3 pkg-config
  # the linker of every build (see cmake/VexmorTargets.cmake): far quicker than the default
  mold
  # libraries the engine links
  libfmt-dev zlib1g-dev libminizip-dev libopenal-dev libopusfile-dev libvorbis-dev
  # the window and its GL context: SDL2, the system GL with Mesa's llvmpipe, GLEW
  libsdl2-dev libgl-dev libgl1-mesa-dri libglew-dev
  # the renderer's font rasteriser
  libfreetype-dev
  # the base package: its console font is unifont's, and its pictures are drawn with Pillow by
  # the system's Python (pkg-src/CMakeLists.txt checks both when configuring)
  fonts-unifont python3-pil
  # the font tests: a grey TrueType font, and fontTools for the fonts the tests make
  fonts-dejavu-core python3-fonttools
  # RSA for the player identity challenge
  nettle-dev libgmp-dev
  # test and benchmark frameworks
  libgtest-dev libgmock-dev libbenchmark-dev
  # test tools and real game data
  zip unzip openarena-085-data openarena-088-data tmux gdbserver
  # key pairs and decryption for the RSA challenge test (the system python3 imports it)
  python3-cryptography
  # sound tools: test sounds, reference decoders, frequency measurement
  sox opus-tools vorbis-tools python3-numpy
  # keys and consoles: the curses console (wide-character ncurses; ncurses-base has the
  # tmux-256color terminal type of the tests' panes)
  libncurses-dev ncurses-base
  # the tests' own display: Xvfb (xvfb-run needs xauth), xwininfo and xprop, glxinfo
  xvfb xauth x11-utils mesa-utils
  # input from outside the engine: xdotool types, clicks, moves, maps and focuses through
  # XTEST; python3-xlib is another X client that checks the pointer grab and the cursor
  xdotool python3-xlib
  # the X fonts the system error box is drawn with
  xfonts-base
  # image readers: test images (OpenArena textures, Allegro's DDS examples), the tools that make
  # and decode test files (ImageMagick, Pillow above, nvcompress, cwebp/dwebp, cjpeg/djpeg/jpegtran)
  # and the PNG, JPEG and WebP libraries
  openarena-081-textures allegro5-doc imagemagick libnvtt-bin webp libjpeg-turbo-progs
  libpng-dev libjpeg62-turbo-dev libwebp-dev
  # GLSL programs: the offline GLSL checker for extension sets the test display cannot give
  glslang-tools
  # server browser: the local scan's test sets up routes and interfaces in its own network
  # namespace with ip
  iproute2
  # package downloads: libcurl's multi interface (plain HTTP)
  libcurl4-openssl-dev
  # MD5 and IQM models: a real MD5 mesh and a real IQM model (assimp's test models)
  assimp-testmodels
  # AVI capture: ffprobe and ffmpeg read the captured files back
  ffmpeg
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages. Install them with:" >&2
  echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
