#!/bin/sh
# Runs a test program on the X server in $DISPLAY under a window manager, so
# that windows get frames and real key input goes to the focused window.
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
# Ready once it has made its own window (up to 10 s on a busy machine).
i=0
while ! xdotool search --classname openbox >/dev/null 2>&1 && [ $i -lt 100 ]; do
  sleep 0.1
  i=$((i + 1))
done
sleep 1 # and settled: its own window comes before it manages others
QT_QPA_PLATFORM=xcb "$@"
rc=$?
kill "$wm" 2>/dev/null
exit "$rc"
