# Shared by scripts/run and scripts/test: install what is missing, then build.
# Sourced, not run.

VELNOTE_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
VELNOTE_BUILD="$VELNOTE_ROOT/build"

VELNOTE_PACKAGES=(
  cmake g++ ninja-build pkg-config
  qt6-base-dev libgl-dev libjpeg62-turbo-dev
  fonts-liberation poppler-utils xvfb xauth acl
)

velnote_install_missing() {
  local missing=()
  local pkg
  for pkg in "${VELNOTE_PACKAGES[@]}" "$@"; do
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
  echo "velnote: installing ${missing[*]}"
  "${sudo[@]}" apt-get update -qq || return 1
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" || return 1
}

velnote_build() {
  cmake -S "$VELNOTE_ROOT" -B "$VELNOTE_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || return 1
  cmake --build "$VELNOTE_BUILD" --parallel "$(nproc)"
}
