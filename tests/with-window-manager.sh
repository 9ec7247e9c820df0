#!/bin/sh
# Runs a test program on the X server in $DISPLAY under a window manager, so
# that windows get frames and real key input goes to the focused window.
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
sleep 1
QT_QPA_PLATFORM=xcb "$@"
rc=$?
kill "$wm" 2>/dev/null
exit "$rc"
