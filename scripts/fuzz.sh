#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan and UBSan) and runs each for
# a bounded time over its seed corpus: ./scripts/fuzz.sh [seconds-per-target]
set -euo pipefail
source "$(dirname "$0")/common.sh"
"$root/scripts/bootstrap.sh"
seconds="${1:-10}"
configure_and_build build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVAXO_SANITIZE=address,undefined -DVAXO_BUILD_FUZZ=ON -DVAXO_BUILD_TESTS=OFF -DVAXO_BUILD_BENCH=OFF
shopt -s nullglob
for source in $(find "$root/fuzz" -name '*Fuzz.cpp' | sort); do
  name="$(basename "$source" .cpp)"
  seeds="$(dirname "$source")/corpus/$name"
  work="$(mktemp -d)"
  echo "== fuzz $name (${seconds}s)"
  args=("$work")
  [ -d "$seeds" ] && args+=("$seeds")
  "$root/build-fuzz/fuzz/$name" -max_total_time="$seconds" -malloc_limit_mb=256 \
    -rss_limit_mb=2048 -print_final_stats=0 "${args[@]}" 2>&1 | tail -n 3
  rm -rf "$work"
done
