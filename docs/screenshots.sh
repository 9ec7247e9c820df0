#!/bin/bash
# Makes docs/main-window.png and docs/about-window.png: the editor under Xvfb
# with a window manager, driven by keys as a user would drive it.
# Needs: xvfb xauth openbox xdotool imagemagick (Debian packages); build first.
set -eu
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x640x24" "$0" "$@"
fi
openbox >/dev/null 2>&1 &
wm=$!
sleep 1
build/velnote &
app=$!
sleep 1.5
win=$(xdotool search --sync --name "Korvex VelNote" | head -n 1)
xdotool windowactivate --sync "$win"
xdotool type --delay 20 "Korvex VelNote keeps every byte of your text."
xdotool key Return Return
xdotool type --delay 20 "Windows-1252 files: opened, saved and printed as they are."
xdotool key alt+v Return   # View > Status Text
sleep 0.5
import -window root docs/main-window.png
xdotool key ctrl+f
xdotool type --delay 20 "byte"
xdotool key alt+f
sleep 0.5
import -window root docs/find-window.png
xdotool key Escape alt+c
xdotool windowactivate --sync "$win"
xdotool key alt+h Return   # Help > About VelNote
sleep 1
import -window root docs/about-window.png
kill "$app" "$wm" 2>/dev/null || true
