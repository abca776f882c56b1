#!/usr/bin/env bash
# Writes the seed files of the audio-import fuzz target with sox, and the
# AIFC 'sowt' and extensible-float variants with the test fixtures' script.
# Run from anywhere; it writes into FileBufferFuzz/ beside this script.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/FileBufferFuzz"
variants="$here/../../../../tests/fixtures/audiofile/filebuffer_variants.py"
mkdir -p "$out"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
sox -R -r 8000 -c 1 -n -b 16 -t wavpcm "$out/pcm16_mono.wav" synth 9s sine 440
sox -R -r 8000 -c 1 -n -b 8 -t wavpcm "$out/pcm8_mono.wav" synth 7s sine 440
sox -R -r 8000 -c 3 -n -b 24 -t wav "$out/pcm24_3ch_extensible.wav" synth 5s sine 440
sox -R -r 8000 -c 2 -n -b 32 -e floating-point -t wav "$tmp/f.wav" synth 4s sine 440
python3 "$variants" extensible "$tmp/f.wav" "$out/float32_stereo_extensible.wav"
sox -R -r 8000 -c 1 -n -b 64 -e floating-point -t wav "$out/float64_mono.wav" synth 3s sine 440
sox -R -r 8000 -c 2 -n -b 16 -t aiff "$out/pcm16_stereo.aiff" synth 5s sine 440
sox -R -r 8000 -c 1 -n -b 24 -t aifc "$tmp/a.aifc" synth 5s sine 440
cp "$tmp/a.aifc" "$out/pcm24_mono.aifc"
python3 "$variants" sowt "$tmp/a.aifc" "$out/pcm24_mono_sowt.aifc"
