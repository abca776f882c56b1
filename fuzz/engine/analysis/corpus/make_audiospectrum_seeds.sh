#!/usr/bin/env bash
# Writes the seed files of the spectrum text import's fuzz target: spectra
# in both layouts (with and without phase), written by python from
# frequencies and levels computed here, with LF and CRLF line ends.
# Run from anywhere; it writes into AudioSpectrumFuzz/ beside this script.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/AudioSpectrumFuzz"
mkdir -p "$out"
python3 - "$out" <<'PY'
import math, sys
out = sys.argv[1]
def write(name, header, rows, end="\n"):
    with open(f"{out}/{name}", "w", newline="") as f:
        f.write(header + end)
        for row in rows:
            f.write(", ".join(f"{v:.6f}" for v in row) + end)
saw = [(100.0 * k, 20 * math.log10(1.0 / k)) for k in range(1, 17)]
write("sawtooth_db.csv", "Frequency,dB", saw)
write("sawtooth_phase.csv", "Frequency,dB,Phase(Radian)",
      [(f, db, (k * 0.7) % (2 * math.pi)) for k, (f, db) in enumerate(saw, 1)])
write("square_crlf.csv", "Frequency,dB",
      [(55.0 * k, 20 * math.log10(1.0 / k)) for k in range(1, 32, 2)], end="\r\n")
write("floor_levels.csv", "Frequency,dB", [(0.0, -100.0), (1000.0, -120.0), (2000.0, 6.0)])
PY
