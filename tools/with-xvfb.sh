#!/usr/bin/env bash
# Runs a command inside an Xvfb server of its own: a 1280×1024 screen at 24 bits, drawn by
# Mesa's llvmpipe. Xvfb picks a free display itself (-displayfd), so runs that start at the
# same time never share or steal a server, as guessed display numbers could.
set -euo pipefail

if [ $# -eq 0 ]; then
  echo "usage: $0 command [arguments...]" >&2
  exit 2
fi

dir=$(mktemp -d)
xvfb_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT

mkfifo "$dir/display"
# -noreset: by default the server resets when its last client goes, and refuses the
# connections made meanwhile, so a test that closes SDL's video and opens it again could find
# no display.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb_pid=$!
if ! read -r display <"$dir/display"; then
  echo "Xvfb did not start:" >&2
  cat "$dir/xvfb.log" >&2
  exit 1
fi

# The tests log the GL driver they draw with, for the CI output.
DISPLAY=":$display" glxinfo -B 2>/dev/null | grep -E "OpenGL renderer|OpenGL core profile version" || true

set +e
DISPLAY=":$display" "$@"
status=$?
set -e
exit $status
