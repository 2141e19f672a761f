#!/usr/bin/env bash
# Builds and runs the test suite twice: a Debug build with AddressSanitizer and
# UndefinedBehaviorSanitizer, and an optimised RelWithDebInfo build (timing and
# optimiser faults that the sanitizer build hides); then the fuzz targets.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/deps.sh" test
jobs="$(nproc)"
werror=OFF
if [[ "${CI:-}" == true ]]; then werror=ON; fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$here/tests/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# build_and_test <folder> <build type> <sanitize ON|OFF>
build_and_test() {
  local build="$here/$1"
  echo "test.sh: $2 build (sanitizers $3) in $1"
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$2" \
    -DOMBREL_SANITIZE="$3" -DOMBREL_WERROR="$werror"
  cmake --build "$build" -j "$jobs"
  ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600
}

build_and_test build-test Debug ON
build_and_test build-test-release RelWithDebInfo OFF

# Fuzz targets (clang/libFuzzer): a bounded run each.
if [[ -x "$here/scripts/fuzz.sh" ]]; then bash "$here/scripts/fuzz.sh"; fi
