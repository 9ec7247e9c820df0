#!/bin/sh
# Runs a command on an X server of its own: with-xvfb.sh COMMAND [ARGS...]
# The server picks a free display itself (-displayfd), so tests started side
# by side never share one; picking a number first and starting the server
# after leaves a gap in which two runs take the same display.
command -v Xvfb >/dev/null 2>&1 || { echo "skipped: no Xvfb" >&2; exit 77; }
dir=$(mktemp -d) || exit 1
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" 2>"$dir/log" &
xvfb=$!
# The number arrives once the server takes connections.
until grep -q '^[0-9][0-9]*$' "$dir/display" 2>/dev/null; do
  kill -0 "$xvfb" 2>/dev/null || { echo "Xvfb did not start:" >&2; cat "$dir/log" >&2; rm -rf "$dir"; exit 1; }
  sleep 0.05
done
DISPLAY=:$(cat "$dir/display")
export DISPLAY
"$@"
rc=$?
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
rm -rf "$dir"
exit "$rc"
