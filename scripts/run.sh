#!/usr/bin/env bash
# Builds Ombrel (release) and starts it.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/deps.sh" run
cmake -S "$here" -B "$here/build-release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOMBREL_BUILD_TESTS=OFF
cmake --build "$here/build-release" --target ombrel
exec "$here/build-release/app/ombrel"
