#!/usr/bin/env bash
# Builds Ombrel (release: the tray program, ombrel-check and the keyring module
# in build-release/app) and starts the tray program.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/deps.sh" run
cmake -S "$here" -B "$here/build-release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOMBREL_BUILD_TESTS=OFF
cmake --build "$here/build-release" --target ombrel ombrel-check
exec "$here/build-release/app/ombrel"
