#!/bin/sh
# Packs the built program as a Debian package, checks it with lintian and
# appstreamcli, installs it into a scratch root with dpkg and starts it there.
#   package-check.sh BUILD_DIR SOURCE_DIR
set -eu
for tool in lintian appstreamcli dpkg-shlibdeps; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is missing (apt: lintian appstream dpkg-dev)"; exit 77; }
done
build="$1"
source="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G DEB -B "$work/out" >/dev/null)
deb="$(ls "$work"/out/velnote_*_amd64.deb)"
appstreamcli validate --no-net "$source/packaging/velnote.metainfo.xml"
lintian --fail-on error "$deb" 2>&1 | grep -v 'root privileges' || true
lintian --fail-on error "$deb" >/dev/null 2>&1 || { echo "lintian reports errors" >&2; exit 1; }
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg --root="$root" --force-depends -i "$deb" >/dev/null
for f in usr/bin/velnote usr/share/applications/velnote.desktop usr/share/metainfo/velnote.metainfo.xml \
  usr/share/man/man1/velnote.1.gz usr/share/doc/velnote/copyright usr/share/icons/hicolor/48x48/apps/velnote.png; do
  [ -e "$root/$f" ] || { echo "missing from the package: $f" >&2; exit 1; }
done
# It starts and keeps running until stopped (timeout's 124).
rc=0
QT_QPA_PLATFORM=offscreen timeout 3 "$root/usr/bin/velnote" >/dev/null 2>&1 || rc=$?
[ "$rc" -eq 124 ] || { echo "the installed program did not keep running (exit $rc)" >&2; exit 1; }
echo "package installs and starts: $(basename "$deb")"
