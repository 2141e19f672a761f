#!/usr/bin/env bash
# Builds the Debian package from a build folder (default build-release) and
# checks it without installing it: the package is unpacked with dpkg-deb -x
# into a temporary folder, its files are checked there, and both programs run
# from there (--version, without a display). It installs and removes nothing.
# Usage: check-package.sh [build-folder]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build-release}"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
(cd "$build" && cpack -G DEB -B "$out" > "$out/cpack.log") || { cat "$out/cpack.log"; exit 1; }
deb="$(ls "$out"/ombrel_*.deb)"
root="$out/root"
dpkg-deb -x "$deb" "$root"

status=0
fail() { echo "check-package.sh: $*" >&2; status=1; }

for file in usr/bin/ombrel usr/bin/ombrel-check \
            usr/share/applications/example.ombrel.Ombrel.desktop \
            usr/share/metainfo/example.ombrel.Ombrel.metainfo.xml \
            usr/share/icons/hicolor/scalable/apps/example.ombrel.Ombrel.svg \
            usr/share/man/man1/ombrel.1.gz usr/share/man/man1/ombrel-check.1.gz \
            usr/share/doc/ombrel/copyright usr/share/doc/ombrel/changelog.Debian.gz \
            usr/share/doc/ombrel/README.md usr/share/doc/ombrel/LICENSE; do
  [[ -f "$root/$file" ]] || fail "the package lacks /$file"
done
# The keyring module sits in the multiarch library folder that the package's
# build chose (lib/<triplet>/ombrel on Debian).
modules=("$root"/usr/lib/*/ombrel/libombrel-keyring.so "$root"/usr/lib/ombrel/libombrel-keyring.so)
found=0
for module in "${modules[@]}"; do [[ -f "$module" ]] && found=1; done
[[ $found == 1 ]] || fail "the package lacks the keyring module (usr/lib/<triplet>/ombrel/libombrel-keyring.so)"
for program in ombrel ombrel-check; do
  [[ -x "$root/usr/bin/$program" ]] || continue
  version="$(env -u DISPLAY -u WAYLAND_DISPLAY ASAN_OPTIONS=detect_leaks=0 "$root/usr/bin/$program" --version)" ||
    fail "$program --version failed"
  echo "$version"
  [[ "$version" == "$program "* ]] || fail "$program --version printed: $version"
done
# Test builds may shorten the check delay's minute and the seconds between
# checks; a package never does.
if grep -q -e OMBREL_TEST_MINUTE_MS -e OMBREL_TEST_TICK_MS "$root/usr/bin/ombrel"; then
  fail "ombrel was built with the tests"
fi
for program in ombrel ombrel-check; do
  if grep -q OMBREL_TEST_SECOND_MS "$root/usr/bin/$program"; then fail "$program was built with the tests"; fi
done
depends="$(dpkg-deb -f "$deb" Depends)"
[[ "$depends" == *libqt6core6* ]] || fail "the dependencies do not name Qt: $depends"
exit $status
