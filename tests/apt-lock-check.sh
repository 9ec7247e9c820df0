#!/usr/bin/env bash
# The install step of scripts/setup.sh while another package manager holds
# apt's locks: an apt-get of our own stands in for apt, refusing as apt does
# (the package lists' lock for the first updates, whatever the options; dpkg's
# lock at once unless given a lock timeout, which it then waits out), so that
# no real lock is taken. The step must wait, say so, and install.
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
cat >"$work/bin/apt-get" <<'FAKE'
#!/usr/bin/env bash
echo "apt-get $*" >>"$FAKE_APT_CALLS"
timeout=""
for arg in "$@"; do
  case "$arg" in DPkg::Lock::Timeout=*) timeout="${arg#*=}" ;; esac
done
case "$1" in
update)
  n=$(grep -c '^apt-get update' "$FAKE_APT_CALLS")
  if [ "$n" -le 2 ]; then
    echo "Reading package lists..."
    echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)" >&2
    echo "E: Unable to lock directory /var/lib/apt/lists/" >&2
    exit 100
  fi
  echo "Reading package lists..." ;;
install)
  if [ -z "$timeout" ] || [ "$timeout" -lt 3 ]; then
    echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)" >&2
    echo "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process using it?" >&2
    exit 100
  fi
  for _ in 1 2 3; do
    echo "Waiting for cache lock: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)..." >&2
    sleep 1
  done
  echo "Setting up ${*: -3:1} ..." ;;
esac
FAKE
# Every package is missing; sudo, where the test is not root, runs the command as it is.
printf '#!/bin/sh\nexit 1\n' >"$work/bin/dpkg-query"
printf '#!/bin/sh\nexec "$@"\n' >"$work/bin/sudo"
chmod +x "$work/bin/"*

export FAKE_APT_CALLS="$work/calls"
: >"$FAKE_APT_CALLS"
out="$(PATH="$work/bin:$PATH" VELNOTE_APT_RETRY_SECONDS=1 bash -c '
  . "$1/../scripts/setup.sh"
  VELNOTE_BUILD="$2/build" VELNOTE_APT_LOG="$2/build/apt.log"
  velnote_install_missing hello' _ "$here" "$work" 2>&1)" || {
  echo "FAIL: the install step failed while the locks were held:"
  echo "$out"
  exit 1
}
echo "$out"
fail() { echo "FAIL: $*"; cat "$FAKE_APT_CALLS"; exit 1; }
[ "$(grep -c '^apt-get update' "$FAKE_APT_CALLS")" -eq 3 ] || fail "update was not tried again until the lists' lock was free"
grep -q '^apt-get install .*DPkg::Lock::Timeout=[1-9]' "$FAKE_APT_CALLS" || fail "install was given no lock timeout"
[ "$(grep -c '^velnote: waiting for another package manager' <<<"$out")" -eq 2 ] \
  || fail "the wait was not said once for each step"
grep -q 'waiting .*/var/lib/apt/lists/lock. It is held by process 4242 (apt-get)' <<<"$out" \
  || fail "the wait for the lists does not name the lock's holder"
grep -q 'waiting .*/var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)' <<<"$out" \
  || fail "the wait for dpkg does not name the lock's holder"
echo "ok: waited for both locks and said so"
