#!/usr/bin/env bash
# Writes the seed files of the AIFF reader's fuzz target with sox and the
# AIFF fixture script (for the little-endian "sowt" AIFC, which sox cannot
# write). Small files only: a few frames each.
# Run from anywhere; it writes into AIFFFileFuzz/ beside this script.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/AIFFFileFuzz"
script="$here/../../../../tests/fixtures/audiofile/make_aiff_fixtures.py"
mkdir -p "$out"
sox -R -r 44100 -c 2 -n -b 16 "$out/stereo16.aiff" synth 6s whitenoise
sox -R -r 8000 -c 1 -n -b 8 "$out/mono8_odd.aiff" synth 5s whitenoise
sox -R -r 48000 -c 1 -n -t aifc -b 24 "$out/mono24.aifc" synth 4s whitenoise
sox -R -r 22050 -c 2 -n -b 32 "$out/stereo32.aiff" synth 3s whitenoise
python3 "$script" sowt "$out/stereo16_sowt.aifc" 2 44100 5
python3 "$script" twos "$out/mono16_twos.aifc" 1 8000 4
