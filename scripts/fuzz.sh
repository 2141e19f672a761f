#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs each for a bounded time from the seed corpus. Usage: fuzz.sh [seconds per target]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-${OMBREL_FUZZ_SECONDS:-15}}"
build="$here/build-fuzz"

if ! command -v clang++ >/dev/null; then
  echo "fuzz.sh: clang++ is not installed" >&2
  exit 1
fi
cmake -S "$here/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j "$(nproc)"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for target in pop3 imap hotmail accounts settings; do
  mkdir -p "$work/$target"
  cp "$here/fuzz/corpus/$target/"* "$work/$target/"
  echo "fuzz.sh: fuzz_$target for ${seconds}s"
  "$build/fuzz_$target" -max_total_time="$seconds" -max_len=4096 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/" "$work/$target" 2>"$work/$target.log" || {
    tail -n 60 "$work/$target.log" >&2
    cp "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$here/build-fuzz/" 2>/dev/null || true
    echo "fuzz.sh: fuzz_$target found a fault (input kept in build-fuzz/)" >&2
    exit 1
  }
  grep -E 'stat::number_of_executed_units|cov:' "$work/$target.log" | tail -n 2
done
