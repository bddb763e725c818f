#!/usr/bin/env bash
# Installs what the program needs from Debian's packages, builds it, then either
# starts it on its local data directory (run) or runs every test (test).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
what="${1:-run}"
build="${SALUBRITATE_BUILD:-$here/build}"

packages=(build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-translations-l10n qt6-httpserver-dev qt6-websockets-dev libsecret-1-dev openssl
  libsqlite3-dev zlib1g-dev libzip-dev libpugixml-dev libsodium-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 python3-dbf xvfb xauth fonts-dejavu-core
  libreoffice-calc-nogui libreoffice-writer-nogui poppler-utils fonts-liberation2
  help2man lintian desktop-file-utils appstream xdg-utils shared-mime-info)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q "${missing[@]}"
fi

# `install` only installs (tools/package.sh builds a release tree of its own).
if [ "$what" = install ]; then exit 0; fi

jobs="$(nproc)"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs"

case "$what" in
  run)
    exec "$build/app/salubritate" "${@:2}"
    ;;
  test)
    cd "$build"
    QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs" --timeout 900
    ;;
  *)
    echo "usage: tools/setup.sh [run|test|install]" >&2
    exit 2
    ;;
esac
