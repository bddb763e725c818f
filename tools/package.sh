#!/usr/bin/env bash
# Builds the Debian packages of an office's installation (salubritate and, when
# the service is part of the tree, salubritate-service) into dist/: a release
# build of its own, without the tests' stop points.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${SALUBRITATE_PACKAGE_BUILD:-$here/build-package}"
out="${1:-$here/dist}"
bash "$here/tools/setup.sh" install
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSALUBRITATE_STOP_POINTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
mkdir -p "$out"
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
rm -rf "$out/_CPack_Packages"
ls "$out"/*.deb
