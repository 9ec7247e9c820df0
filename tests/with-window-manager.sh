#!/bin/sh
# Runs a test program on the X server in $DISPLAY under a window manager
# (openbox, icewm, ...), so that windows get frames and real key input goes
# to the focused window: with-window-manager.sh WM PROGRAM [ARGS...]
wm_name=$1
shift
command -v "$wm_name" >/dev/null 2>&1 || { echo "$wm_name is not installed" >&2; exit 77; }
log=$(mktemp)
# Started again once if it dies before it has announced itself: on a busy
# machine a window manager now and then gives up on a display it finds
# still coming up.
for attempt in 1 2; do
  case $wm_name in
    openbox) "$wm_name" --sm-disable >"$log" 2>&1 & ;;
    *) "$wm_name" >"$log" 2>&1 & ;;
  esac
  wm=$!
  # Ready once it has announced itself on the root window (EWMH); waits as
  # long as a busy machine needs.
  while ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
    kill -0 "$wm" 2>/dev/null || break
    sleep 0.05
  done
  kill -0 "$wm" 2>/dev/null && break
  echo "$wm_name did not start (attempt $attempt):" >&2
  cat "$log" >&2
  [ "$attempt" = 2 ] && { rm -f "$log"; exit 1; }
done
rm -f "$log"
VELNOTE_WINDOW_MANAGER=$wm_name QT_QPA_PLATFORM=xcb "$@"
rc=$?
kill "$wm" 2>/dev/null
wait "$wm" 2>/dev/null
exit "$rc"
