#!/bin/sh
# Runs a test program under a headless Wayland compositor of its own (sway):
# with-sway.sh PROGRAM [ARGS...]
# sway refuses to run as root, so as root both sway and the program run as
# "nobody", with a runtime folder of their own and a copy of the program
# where that user can reach it (a build under /root is out of its reach).
# Exits 77 (skipped) where sway or the tools that drive it are missing, or
# where the compositor cannot start.
for tool in sway swaymsg wtype grim setpriv; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed" >&2; exit 77; }
done
program=$1
shift

work=$(mktemp -d /tmp/velnote-sway.XXXXXX) || exit 1
chmod 0755 "$work"
as_user=
if [ "$(id -u)" -eq 0 ]; then
  uid=$(id -u nobody) && gid=$(id -g nobody) || { echo "skipped: no user nobody" >&2; rm -rf "$work"; exit 77; }
  as_user="setpriv --reuid=$uid --regid=$gid --clear-groups"
else
  uid=$(id -u)
  gid=$(id -g)
fi
# The runtime folder must be the user's alone (0700), or clients refuse it.
mkdir -m 0700 "$work/run" "$work/home" || exit 1
chown "$uid:$gid" "$work/run" "$work/home"
cp "$program" "$work/" && chmod 0755 "$work/$(basename "$program")" || exit 1
cat >"$work/sway.conf" <<'EOF'
output HEADLESS-1 resolution 1280x1024
xwayland disable
EOF
chmod 0644 "$work/sway.conf"

sway_pid=
keyboard_pid=
finish() {
  for pid in $keyboard_pid $sway_pid; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap finish EXIT
trap 'exit 1' INT TERM

# Everything runs with a clean environment of that user's: no X display to
# fall back on, nothing of the caller's home or runtime folder. (A command,
# not a function, so that what runs in the background is the process itself.)
session="$as_user env -i PATH=/usr/local/bin:/usr/bin:/bin HOME=$work/home XDG_RUNTIME_DIR=$work/run
  XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache TMPDIR=$work/home LC_ALL=${LC_ALL:-C.UTF-8}"

$session WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
  sway -c "$work/sway.conf" >"$work/sway.log" 2>&1 &
sway_pid=$!

# Ready once its control socket answers; the display socket is there by then.
socket_in() { find "$work/run" -maxdepth 1 -type s -name "$1" 2>/dev/null | head -n 1; }
ipc=
until [ -n "$ipc" ] && $session SWAYSOCK="$ipc" swaymsg -t get_version >/dev/null 2>&1; do
  if ! kill -0 "$sway_pid" 2>/dev/null; then
    echo "skipped: sway did not start:" >&2
    cat "$work/sway.log" >&2
    exit 77
  fi
  sleep 0.05
  ipc=$(socket_in 'sway-ipc.*.sock')
done
display=$(basename "$(socket_in 'wayland-*')")
[ -n "$display" ] || { echo "sway answers but shows no display socket" >&2; exit 1; }

# A headless seat has no keyboard: each wtype call would bring one and take
# it away again, and windows would gain and lose the keyboard around every
# call, losing keys on the way. One keyboard held for the whole run keeps
# them focused.
$session WAYLAND_DISPLAY="$display" wtype -k Shift_L -s 86400000 &
keyboard_pid=$!
until $session SWAYSOCK="$ipc" swaymsg -t get_inputs 2>/dev/null | grep -q '"type": "keyboard"'; do
  kill -0 "$keyboard_pid" 2>/dev/null || { echo "wtype could not add a keyboard" >&2; exit 1; }
  sleep 0.05
done

$session WAYLAND_DISPLAY="$display" SWAYSOCK="$ipc" QT_QPA_PLATFORM="wayland;offscreen" \
  "$work/$(basename "$program")" "$@"
