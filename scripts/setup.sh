# Shared by scripts/run and scripts/test: install what is missing, then build.
# Sourced, not run.

VELNOTE_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
VELNOTE_BUILD="$VELNOTE_ROOT/build"
VELNOTE_APT_LOG="$VELNOTE_BUILD/apt.log"

# What building and running need (Qt's Wayland plugin, so that it runs
# natively in a Wayland session); the tests need the rest (PDF tools, a
# private X server with a window manager, real key input, a headless Wayland
# compositor with its key and screenshot tools, ACL tools, the package
# checks, a print server with a PDF printer, the accessibility bus and a
# screen reader's client library, an input method, and the session manager
# library the session test builds its own session manager on).
VELNOTE_PACKAGES=(
  cmake g++ ninja-build pkg-config
  qt6-base-dev qt6-wayland libgl-dev libjpeg62-turbo-dev libxcb1-dev libcups2-dev
  fonts-liberation
)
VELNOTE_TEST_PACKAGES=(
  poppler-utils xvfb xauth openbox icewm x11-utils xdotool xclip acl strace e2fsprogs
  sway wtype grim
  dpkg-dev file lintian appstream
  cups cups-client printer-driver-cups-pdf
  at-spi2-core python3-pyatspi dbus ibus
  libsm-dev libice-dev
)
# What scripts/fuzz needs: clang and its libFuzzer runtime. The tests build
# and run the libFuzzer target too, so that it keeps building.
VELNOTE_FUZZ_PACKAGES=(clang-14 libclang-rt-14-dev)
VELNOTE_TEST_PACKAGES+=("${VELNOTE_FUZZ_PACKAGES[@]}")

# How long a step waits for another package manager to let go of apt's locks
# (a fresh machine runs its daily apt job right after boot), in seconds.
VELNOTE_APT_LOCK_WAIT="${VELNOTE_APT_LOCK_WAIT:-1800}"
VELNOTE_APT_RETRY_SECONDS="${VELNOTE_APT_RETRY_SECONDS:-5}"

# Runs an apt step quietly; its whole output goes to the log, shown on failure.
# apt waits for dpkg's locks itself when given a timeout, but not for the
# package lists' lock (apt-get update fails at once): that step is tried again.
# Either way the wait is said once, with the lock's holder as apt names it.
velnote_apt() {
  local step_log
  step_log="$(mktemp)"
  local started=$SECONDS said="" rc left
  while :; do
    left=$((VELNOTE_APT_LOCK_WAIT - (SECONDS - started)))
    [ "$left" -lt 0 ] && left=0
    : >"$step_log"
    DEBIAN_FRONTEND=noninteractive "$@" -o "DPkg::Lock::Timeout=$left" >"$step_log" 2>&1 &
    local pid=$!
    while kill -0 "$pid" 2>/dev/null; do
      if [ -z "$said" ] && grep -q '^Waiting for cache lock' "$step_log"; then
        velnote_say_waiting "$step_log"
        said=1
      fi
      sleep 1
    done
    rc=0
    wait "$pid" || rc=$?
    cat "$step_log" >>"$VELNOTE_APT_LOG"
    if [ "$rc" -eq 0 ]; then
      rm -f "$step_log"
      return 0
    fi
    if grep -q '^E: Could not get lock' "$step_log" && [ $((SECONDS - started)) -lt "$VELNOTE_APT_LOCK_WAIT" ]; then
      if [ -z "$said" ]; then
        velnote_say_waiting "$step_log"
        said=1
      fi
      sleep "$VELNOTE_APT_RETRY_SECONDS"
      continue
    fi
    rm -f "$step_log"
    echo "velnote: '$*' failed; its output:" >&2
    tail -n 40 "$VELNOTE_APT_LOG" >&2
    return 1
  done
}

velnote_say_waiting() {
  local holder
  holder="$(grep -o -m1 'Could not get lock .*' "$1" | sed -e 's/^Could not get lock //' -e 's/\.\.\.$//')"
  echo "velnote: waiting for another package manager to finish (up to $((VELNOTE_APT_LOCK_WAIT / 60)) min): ${holder:-a lock of apt is held}"
}

velnote_install_missing() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0

  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "velnote: these packages are missing and I am not root: ${missing[*]}" >&2
      return 1
    fi
    sudo=(sudo)
  fi
  mkdir -p "$VELNOTE_BUILD"
  : >"$VELNOTE_APT_LOG"
  echo "velnote: updating the package lists (log: $VELNOTE_APT_LOG)"
  velnote_apt "${sudo[@]}" apt-get update || return 1
  echo "velnote: installing ${missing[*]}"
  velnote_apt "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}" || return 1
}

velnote_build() {
  echo "velnote: building in $VELNOTE_BUILD"
  cmake -S "$VELNOTE_ROOT" -B "$VELNOTE_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELNOTE_ASSERTS=ON >/dev/null || return 1
  cmake --build "$VELNOTE_BUILD" --parallel "$(nproc)"
}
