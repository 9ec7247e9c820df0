#!/bin/sh
# Runs a test program against a print server of its own: starts cupsd (root
# only) listening on a private socket that keeps job files, points the
# program at it through CUPS_SERVER, and stops it by its process id after.
# Exits 77 (skipped) where that cannot be done.
set -u
if [ "$(id -u)" -ne 0 ] || ! command -v cupsd >/dev/null 2>&1; then
  echo "skipped: a print server of our own needs root and cupsd (apt: cups cups-client printer-driver-cups-pdf)"
  exit 77
fi
work="$(mktemp -d)"
socket="$work/cups.sock"
# The system's policies, our own socket, and the job files kept for the test to read.
sed -e '/^Listen /d' -e '/^Port /d' -e '/^Browsing /d' -e '/^IdleExitTimeout /d' /etc/cups/cupsd.conf >"$work/cupsd.conf"
printf 'Listen %s\nBrowsing No\nPreserveJobFiles Yes\nPreserveJobHistory Yes\n' "$socket" >>"$work/cupsd.conf"
cupsd -f -c "$work/cupsd.conf" &
server=$!
i=0
while [ ! -S "$socket" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
if [ ! -S "$socket" ]; then
  echo "skipped: cupsd did not start"
  kill "$server" 2>/dev/null
  rm -rf "$work"
  exit 77
fi
CUPS_SERVER="$socket" "$@"
rc=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
rm -rf "$work"
exit "$rc"
