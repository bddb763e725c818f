#!/usr/bin/env bash
# Builds the packages of the build tree $1 and checks what an office installs:
# contents, computed dependencies, lintian, the desktop files, the file type's
# handler, and the tool started from an unpacked root on a fresh program
# directory.
set -euo pipefail
build="$1"
source_dir="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
program_deb=$(ls "$work"/out/salubritate_*.deb)
[ -f "$program_deb" ] || fail "no salubritate package"

# Contents and dependencies.
dpkg-deb -c "$program_deb" | awk '{print $6}' >"$work/contents"
for f in ./usr/bin/salubritate ./usr/bin/salubritate-cli \
         ./usr/share/applications/ro.salubritate.Salubritate.desktop \
         ./usr/share/metainfo/ro.salubritate.Salubritate.metainfo.xml \
         ./usr/share/mime/packages/salubritate.xml \
         ./usr/share/icons/hicolor/48x48/apps/ro.salubritate.Salubritate.png \
         ./usr/share/icons/hicolor/scalable/apps/ro.salubritate.Salubritate.svg \
         ./usr/share/man/man1/salubritate.1.gz ./usr/share/man/man1/salubritate-cli.1.gz \
         ./usr/share/bash-completion/completions/salubritate-cli \
         ./usr/share/doc/salubritate/copyright ./usr/share/salubritate/packaged; do
  grep -qxF "$f" "$work/contents" || fail "the package lacks $f"
done
depends=$(dpkg-deb -f "$program_deb" Depends)
for lib in libqt6widgets6 libqt6core6 libsqlite3-0 libsodium23 libzip4; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done

# lintian: no error on any package.
for deb in "$work"/out/*.deb; do
  lintian --fail-on error --suppress-tags-from-file /dev/null "$deb" >"$work/lintian.log" 2>&1 ||
    { cat "$work/lintian.log"; fail "lintian on $(basename "$deb")"; }
done

# Unpacked into a root of its own, the tool runs on a fresh program directory.
dpkg -x "$program_deb" "$work/root"
version=$("$work/root/usr/bin/salubritate-cli" --version)
[ "$version" = "salubritate-cli 1.0044" ] || fail "--version printed '$version'"
SALUBRITATE_MACHINE_DIR="$work/machine" SALUBRITATE_TODAY=2026-12-21 \
  "$work/root/usr/bin/salubritate-cli" --home "$work/home" init
ls "$work/home/Data" | grep -qix "abonat.dbf" || fail "init made no tables"

# The desktop files validate, and the backup type opens with the program.
desktop-file-validate "$work/root/usr/share/applications/ro.salubritate.Salubritate.desktop"
appstreamcli validate --no-net "$work/root/usr/share/metainfo/ro.salubritate.Salubritate.metainfo.xml" >"$work/as.log" 2>&1 ||
  { cat "$work/as.log"; fail "appstreamcli validate"; }
xdg="$work/xdg"
mkdir -p "$xdg/applications" "$xdg/mime/packages"
cp "$work/root/usr/share/applications/ro.salubritate.Salubritate.desktop" "$xdg/applications/"
cp "$work/root/usr/share/mime/packages/salubritate.xml" "$xdg/mime/packages/"
update-mime-database "$xdg/mime" >/dev/null
update-desktop-database "$xdg/applications" >/dev/null
for type in application/x-salubritate-tmv application/x-salubritate-rg3; do
  handler=$(XDG_DATA_HOME="$xdg" XDG_DATA_DIRS="$xdg" XDG_CURRENT_DESKTOP=X-Generic xdg-mime query default "$type")
  [ "$handler" = "ro.salubritate.Salubritate.desktop" ] || fail "$type opens with '$handler'"
done
touch "$work/x.tmv"
detected=$(XDG_DATA_HOME="$xdg" XDG_DATA_DIRS="$xdg" XDG_CURRENT_DESKTOP=X-Generic xdg-mime query filetype "$work/x.tmv")
[ "$detected" = "application/x-salubritate-tmv" ] || fail "a .tmv file reads as '$detected'"

# The service package, when the tree builds the service.
if service_deb=$(ls "$work"/out/salubritate-service_*.deb 2>/dev/null); then
  dpkg-deb -c "$service_deb" | awk '{print $6}' >"$work/service"
  for f in ./usr/bin/salubritate-service ./lib/systemd/system/salubritate-service.service \
           ./etc/default/salubritate-service ./usr/share/man/man8/salubritate-service.8.gz; do
    grep -qxF "$f" "$work/service" || fail "the service package lacks $f"
  done
  dpkg-deb -I "$service_deb" postinst >/dev/null || fail "the service package has no postinst"
fi
