#!/usr/bin/env bash
# Writes the seed files of the ".snth" record reader's fuzz target: 'Snth'
# records packed field by field with python's struct (tag, version, name,
# notes with breakpoints whose first stores phases), a record that ends
# after the name, one cut inside a peak, one with a wrong version and one
# whose counts claim far more than follows.
# Run from anywhere; it writes into VaxoInstrumentFuzz/ beside this script.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/VaxoInstrumentFuzz"
mkdir -p "$out"
python3 - "$out" <<'PY'
import os, struct, sys
out = sys.argv[1]

def head(name, version=1):
    return b"htnS" + struct.pack("<B", version) + name + b"\0"

def note(midi, velo, breakpoints, flags=0, release=0.0, end=0.0, loop=(0, 0)):
    data = struct.pack("<BBBffhhI", midi, velo, flags, release, end, loop[0], loop[1],
                       len(breakpoints))
    for index, (time, peaks) in enumerate(breakpoints):
        first = index == 0
        data += struct.pack("<fIB", time, len(peaks), 1 if first else 0)
        for frequency, amplitude, phase in peaks:
            data += struct.pack("<ff", frequency, amplitude)
            if first:
                data += struct.pack("<f", phase)
    return data

saw = [(float(n), 1.0 / n, 0.1 * n) for n in range(1, 6)]
piano = (head(b"Piano") + struct.pack("<I", 2)
         + note(60, 127, [(0.0, saw), (0.1, saw[:3]), (0.2, saw[:1])])
         + note(64, 127, [(0.0, saw[:2])], flags=1, release=0.5, end=1.5, loop=(10, 200)))
seeds = {
    "piano.bin": piano,
    "small.bin": head(b"P") + struct.pack("<I", 1) + note(60, 127, [(0.0, saw[:2])]),
    "name_only.bin": head(b"Empty"),
    "cut_in_peak.bin": piano[:60],
    "version2.bin": head(b"P", 2) + struct.pack("<I", 0),
    "huge_counts.bin": head(b"H") + struct.pack("<I", 0xFFFFFFFF)
        + struct.pack("<BBBffhhI", 60, 127, 0, 0, 0, 0, 0, 0xFFFFFFFF)
        + struct.pack("<fIB", 0.0, 0x7FFFFFFF, 1) + struct.pack("<fff", 1, 1, 0),
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
PY
