#!/bin/sh
# Runs a test program on the X server in $DISPLAY under a window manager
# (openbox, icewm, ...), so that windows get frames and real key input goes
# to the focused window: with-window-manager.sh WM PROGRAM [ARGS...]
wm_name=$1
shift
command -v "$wm_name" >/dev/null 2>&1 || { echo "$wm_name is not installed" >&2; exit 77; }
case $wm_name in
  openbox) "$wm_name" --sm-disable >/dev/null 2>&1 & ;;
  *) "$wm_name" >/dev/null 2>&1 & ;;
esac
wm=$!
# Ready once it has announced itself on the root window (EWMH); waits as
# long as a busy machine needs, but gives up if the window manager died.
while ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
  kill -0 "$wm" 2>/dev/null || { echo "$wm_name did not start" >&2; exit 1; }
  sleep 0.05
done
VELNOTE_WINDOW_MANAGER=$wm_name QT_QPA_PLATFORM=xcb "$@"
rc=$?
kill "$wm" 2>/dev/null
wait "$wm" 2>/dev/null
exit "$rc"
