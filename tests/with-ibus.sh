#!/bin/sh
# Runs a command with an input method as a user has one: ibus on a private
# X server and session bus, its US keyboard engine on, Qt talking to it.
# Exits 77 (skipped) where a piece is missing.
for tool in Xvfb dbus-run-session ibus ibus-daemon dbus-monitor xdotool; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: no $tool" >&2; exit 77; }
done
export QT_QPA_PLATFORM=xcb QT_IM_MODULE=ibus
exec "$(dirname "$0")/with-xvfb.sh" dbus-run-session -- sh -c '
  export XDG_CONFIG_HOME="$(mktemp -d)" # ibus keeps its settings and socket name there
  ibus-daemon --xim --replace --daemonize --panel=disable || exit 1
  # The daemon answers once it is up; the engine can be set only then.
  tries=0
  until ibus engine xkb:us::eng 2>/dev/null && [ "$(ibus engine 2>/dev/null)" = xkb:us::eng ]; do
    tries=$((tries + 1))
    [ "$tries" -lt 600 ] || { echo "ibus did not start" >&2; exit 1; }
    sleep 0.1
  done
  "$@"
  rc=$?
  ibus exit >/dev/null 2>&1
  rm -rf "$XDG_CONFIG_HOME"
  exit "$rc"' sh "$@"
