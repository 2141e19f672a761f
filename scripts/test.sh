#!/usr/bin/env bash
# Builds and runs the test suite twice: a Debug build with AddressSanitizer and
# UndefinedBehaviorSanitizer (with the benchmarks and the galleries, so that
# they keep compiling), and an optimised RelWithDebInfo build (timing and
# optimiser faults that the sanitizer build hides); then compiles the Release
# build that scripts/package.sh makes (no tests), and runs the fuzz targets.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/deps.sh" test
jobs="$(nproc)"
werror=OFF
if [[ "${CI:-}" == true ]]; then werror=ON; fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$here/tests/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# build_and_test <folder> <build type> <sanitize ON|OFF> [cmake options...]
build_and_test() {
  local build="$here/$1" type="$2" sanitize="$3"
  shift 3
  echo "test.sh: $type build (sanitizers $sanitize) in ${build#"$here"/}"
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$type" \
    -DOMBREL_SANITIZE="$sanitize" -DOMBREL_WERROR="$werror" "$@"
  cmake --build "$build" -j "$jobs"
  ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600
}

build_and_test build-test Debug ON -DOMBREL_BUILD_BENCHMARKS=ON -DOMBREL_BUILD_TOOLS=ON
build_and_test build-test-release RelWithDebInfo OFF

# The package's build, as scripts/package.sh makes it: Release, no tests
# (no test-only reads in the programs); in CI its warnings are errors too.
echo "test.sh: Release build (the package's) in build-release"
cmake -S "$here" -B "$here/build-release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DOMBREL_BUILD_TESTS=OFF -DOMBREL_WERROR="$werror" -DCMAKE_INSTALL_PREFIX=/usr
cmake --build "$here/build-release" -j "$jobs"

# Fuzz targets (clang/libFuzzer): a bounded run each.
if [[ -x "$here/scripts/fuzz.sh" ]]; then bash "$here/scripts/fuzz.sh"; fi
