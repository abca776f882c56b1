#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan and UBSan) and runs each for
# a bounded time over its seed corpus: ./scripts/fuzz.sh [seconds-per-target]
set -euo pipefail
source "$(dirname "$0")/common.sh"
"$root/scripts/bootstrap.sh" fuzz
seconds="${1:-10}"
mapfile -t sources < <(find "$root/fuzz" -name '*Fuzz.cpp' | sort)
# Only the fuzz targets and the libraries they link: the bundle and the
# command-line tools (vaxo-host, vaxo-scene), which no target runs, are not
# built here.
targets=()
for source in "${sources[@]}"; do
  targets+=("$(basename "$source" .cpp)")
done
configure build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVAXO_SANITIZE=address,undefined -DVAXO_BUILD_FUZZ=ON -DVAXO_BUILD_TESTS=OFF -DVAXO_BUILD_BENCH=OFF
build build-fuzz "${targets[@]}"
# The targets run side by side, one per core (each fuzzer is one thread and
# gets its full time either way); their reports are printed in order.
logs="$(mktemp -d)"
trap 'rm -rf "$logs"' EXIT
run_target() {
  local source="$1" name seeds work status=0
  name="$(basename "$source" .cpp)"
  seeds="$(dirname "$source")/corpus/$name"
  work="$(mktemp -d)"
  local args=("$work")
  [ -d "$seeds" ] && args+=("$seeds")
  "$root/build-fuzz/fuzz/$name" -max_total_time="$seconds" -malloc_limit_mb=256 \
    -rss_limit_mb=2048 -print_final_stats=0 "${args[@]}" >"$logs/$name.log" 2>&1 || status=$?
  rm -rf "$work"
  echo "$status" >"$logs/$name.status"
}
running=0
for source in "${sources[@]}"; do
  if ((running >= jobs)); then
    wait -n || true
    running=$((running - 1))
  fi
  run_target "$source" &
  running=$((running + 1))
done
wait || true

failed=0
for source in "${sources[@]}"; do
  name="$(basename "$source" .cpp)"
  echo "== fuzz $name (${seconds}s)"
  status="$(cat "$logs/$name.status" 2>/dev/null || echo 1)"
  if [ "$status" = 0 ]; then
    tail -n 3 "$logs/$name.log"
  else
    # The whole report: the crash, its stack and the input that caused it.
    cat "$logs/$name.log"
    echo "fuzz: $name failed (exit status $status)"
    failed=1
  fi
done
exit "$failed"
