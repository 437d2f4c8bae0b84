#!/usr/bin/env bash
# The yardstick of CodecBench: opusdec and oggdec writing raw PCM of the same minute of
# stereo music that the benchmark decodes, timed once each (best of five runs).
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir bench
sox -R -n -r 48000 -b 16 -c 2 music.wav synth 60 pinknoise sine 440 vol 0.5
opusenc --quiet music.wav bench/music.opus
oggenc -Q music.wav -o bench/music.ogg

best() {
  local best=
  for _ in 1 2 3 4 5; do
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    local ms=$(( (end - start) / 1000000 ))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  echo "$best"
}

echo "opusdec raw PCM: $(best opusdec --quiet --rate 48000 --no-dither bench/music.opus out.raw) ms"
echo "oggdec raw PCM:  $(best oggdec --quiet --raw -o out.raw bench/music.ogg) ms"
