#!/usr/bin/env bash
# Builds the test suite with AddressSanitizer and UndefinedBehaviorSanitizer and runs it.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/deps.sh" test
build="$here/build-test"
jobs="$(nproc)"
werror=OFF
if [[ "${CI:-}" == true ]]; then werror=ON; fi
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DOMBREL_SANITIZE=ON -DOMBREL_WERROR="$werror"
cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$here/tests/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600

# Fuzz targets (clang/libFuzzer): a bounded run each.
if [[ -x "$here/scripts/fuzz.sh" ]]; then bash "$here/scripts/fuzz.sh"; fi
