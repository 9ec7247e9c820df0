#!/bin/sh
# Runs a command as a screen reader would find it: on a private X server and
# session bus, the accessibility bus already up, Qt's bridge to it on.
# Exits 77 (skipped) where a piece is missing.
for tool in Xvfb dbus-run-session dbus-send; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: no $tool" >&2; exit 77; }
done
[ -x /usr/libexec/at-spi-bus-launcher ] || { echo "skipped: no at-spi2-core" >&2; exit 77; }
command -v "$1" >/dev/null 2>&1 || { echo "skipped: no $1" >&2; exit 77; }

export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
exec "$(dirname "$0")/with-xvfb.sh" dbus-run-session -- sh -c '
  # Asking for its address starts the accessibility bus: a program started
  # before it would stay invisible to screen readers.
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null || exit 1
  exec "$@"' sh "$@"
