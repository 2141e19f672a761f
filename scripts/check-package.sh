#!/usr/bin/env bash
# Builds the Debian package from a build folder (default build-test), installs
# it with apt as a user would, runs both programs' --version without a display
# and removes the package again. It changes the system: CI runs it on its own
# fresh machine. Usage: check-package.sh [build-folder]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build-test}"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
(cd "$build" && cpack -G DEB -B "$out" > "$out/cpack.log") || { cat "$out/cpack.log"; exit 1; }
deb="$(ls "$out"/ombrel_*.deb)"
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "$deb"
status=0
for program in ombrel ombrel-check; do
  version="$(env -u DISPLAY -u WAYLAND_DISPLAY ASAN_OPTIONS=detect_leaks=0 "/usr/bin/$program" --version)" || status=1
  echo "$version"
  [[ "$version" == "$program "* ]] || status=1
done
"${sudo_cmd[@]}" apt-get remove -y -q ombrel > /dev/null
exit $status
