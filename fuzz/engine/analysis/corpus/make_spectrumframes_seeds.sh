#!/usr/bin/env bash
# Writes the seed files of the spectrum-frame readers' fuzz target: the test
# fixtures and a few hand-written shapes of both file kinds (text frames
# with decimal commas, continued lines, CR LF and a missing key; CSV tables
# of one, two and three columns in dB and degrees).
# Run from anywhere; it writes into SpectrumFramesFuzz/ beside this script.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/SpectrumFramesFuzz"
mkdir -p "$out"
cp "$here/../../../../tests/fixtures/spectrum/frames.txt" "$out/frames.txt"
cp "$here/../../../../tests/fixtures/spectrum/spectrum_db.csv" "$out/spectrum_db.csv"
python3 - "$out" <<'PY'
import os, sys
out = sys.argv[1]
head = (b"par-text-frame-format\npoint-type index frequency amplitude\n"
        b"partials-count 2\nframe-count 2\nframe-data\n")
seeds = {
    "commas.txt": head + b"0,5 2 0 440 0,1 1 880 0,05\n1,0 1 0 441,5 0,2\n",
    "continued_crlf.txt": head.replace(b"\n", b"\r\n")
        + b"0.5 2 0 440 0.1 \r\n1 880 0.05\r\n\r\n1 1 0 nan inf",
    "missing_key.txt": b"par-text-frame-format\npartials-count 2\nframe-count 1\nframe-data\n",
    "partials_format.txt": b"par-text-partials-format\n",
    "one_column_db.csv": b"Level dB\n0\n-6\n-120\n",
    "two_columns.csv": b"\"Frequency, Hz\",Amplitude\n0,1\n100,0.5\n200,0.25",
    "three_columns_deg.csv": b"freq,amp dB,phase deg,x\n100,-6,90,1\n,,\n200,0,-45\n",
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
PY
