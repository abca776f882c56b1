#!/usr/bin/env bash
# Writes the seed files of the WAV reader's fuzz target with sox (plain and
# extensible PCM, float) and Python (an INFO list and a sampler loop).
# Run from anywhere; it writes into WAVFileFuzz/ beside this script.
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/WAVFileFuzz"
mkdir -p "$out"
sox -D -r 8000 -c 1 -n -b 16 -t wavpcm "$out/pcm16_mono.wav" synth 9s sine 440
sox -D -r 8000 -c 2 -n -b 24 -t wav "$out/pcm24_stereo_extensible.wav" synth 7s sine 440
sox -D -r 8000 -c 1 -n -b 32 -e floating-point -t wavpcm "$out/float32_mono.wav" synth 5s sine 440
python3 - "$out/info_smpl.wav" <<'PY'
import struct, sys
def chunk(cid, data):
    return cid + struct.pack("<I", len(data)) + data + (b"\0" if len(data) % 2 else b"")
fmt = struct.pack("<HHIIHH", 1, 1, 8000, 8000, 1, 8)
smpl = struct.pack("<9I", 0, 0, 125000, 60, 0, 0, 0, 1, 0) + struct.pack("<6I", 0, 0, 1, 3, 0, 0)
info = chunk(b"LIST", b"INFO" + chunk(b"INAM", b"Seed\0") + chunk(b"ICMT", b"odd\0"))
body = b"WAVE" + chunk(b"fmt ", fmt) + chunk(b"data", b"\x80\x90\xa0") + info + chunk(b"smpl", smpl)
open(sys.argv[1], "wb").write(b"RIFF" + struct.pack("<I", len(body)) + body)
PY
