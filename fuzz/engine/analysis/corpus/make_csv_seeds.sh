#!/usr/bin/env bash
# Writes the seed files of the CSV reader's fuzz target: the test fixture and
# a few hand-written shapes (one, two and three columns, quoted fields, a
# file that ends inside a number and one inside an open quote).
# Run from anywhere; it writes into CSVFileFuzz/ beside this script.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/CSVFileFuzz"
mkdir -p "$out"
cp "$here/../../../../tests/fixtures/csv/spectrum.csv" "$out/spectrum.csv"
python3 - "$out" <<'PY'
import os, sys
out = sys.argv[1]
seeds = {
    "one_column.csv": b"Amplitude (dB)\n0\n-6\n-12.5\n",
    "two_columns_crlf.csv": b"Frequency,Amplitude\r\n100,1\r\n200,0.5\r\n\r\n300,0.25\r\n",
    "three_columns_deg.csv": b"freq,amp,phase deg\n100, 1 ,90\n200,\t0.5,-45\n",
    "quoted.csv": b'"a, b",c\n"say ""hi""",2\n"back\\"slash",3\n',
    "ends_in_number.csv": b"x,y\n1.5,2.5e",
    "open_quote.csv": b'name\n"never closed, 1, 2\n3\n',
    "utf8_tabs.csv": "Phase (\u00b0),\tGr\u00f6\u00dfe\n1,\t2\n".encode("utf-8"),
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
PY
