#!/usr/bin/env bash
# Builds the Debian package of a release build: build-release/ombrel_<version>-1_<arch>.deb.
# Install it with: sudo apt install ./build-release/ombrel_*.deb
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/deps.sh" run
build="$here/build-release"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOMBREL_BUILD_TESTS=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr
cmake --build "$build" --target ombrel ombrel-check
(cd "$build" && cpack -G DEB -B "$build")
ls "$build"/ombrel_*.deb
