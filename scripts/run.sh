#!/usr/bin/env bash
# Builds the instrument and runs its main job. Until the plug-in can be
# loaded by the command-line host, that job is the oscillator-bank benchmark.
set -euo pipefail
source "$(dirname "$0")/common.sh"
"$root/scripts/bootstrap.sh"
configure_and_build build
echo "run: oscillator-bank benchmark (partial-samples per second, ratios against a std::sin loop)"
"$root/build/bench/vaxo_bench" --benchmark_filter='Oscillator' "$@"
