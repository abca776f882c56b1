#!/usr/bin/env python3
"""Writes the processor-queue fuzz seeds of the Wave Morpher (class 35).

The records are built with the pieces of seed_records beside this script.
Run from anywhere; it writes into ProcessorQueueFuzz/ beside this script.
"""
import struct
import sys

sys.dont_write_bytecode = True  # no __pycache__ beside the seeds
from seed_records import cc, mpar, queu, tag, trns, write  # noqa: E402


def options(position, levels, dampings, switches):
    """An option set: version 1, position, Sine..Fifths, octaves/fifths/even/odd
    damping, even flip, odd flip, ignore negative."""
    out = struct.pack("<If", 1, position)
    out += struct.pack("<8f", *levels) + struct.pack("<4f", *dampings)
    return out + struct.pack("<3I", *switches)


def wata(harmonics, octave, value, keyframes, controllers=(), kind=0, distance=0.05):
    out = tag("WaTa") + struct.pack("<Iii", 1, harmonics, octave)
    out += mpar("Wave Morpher Timeline", value, [cc(c) for c in controllers])
    out += struct.pack("<I", len(keyframes)) + b"".join(options(*k) for k in keyframes)
    return out + tag("PBro") + struct.pack("<iifi", 1, kind, distance, 0)


SINE = ([100, 0, 0, 0, 0, 0, 0, 0], [1, 1, 1, 1], [0, 0, 0])
SAW = ([0, 0, 100, 0, 0, 0, 0, 0], [1, 1, 1, 1], [0, 0, 0])
MIXED = ([10, -25, 0, 60, 30, -15, 5, 20], [0.5, 2.0, 1.5, 3.0], [1, 1, 1])

write("wave_morpher.queu",
      queu(35, [(35, trns(1, 35, data=wata(100, 0, 0.0, [(0.0,) + SINE, (1.0,) + SAW])))]))
write("wave_morpher_three_keyframes.queu",
      queu(36, [(35, trns(1, 35, muted=1, data=wata(48, -2, 62.5,
                                                       [(0.0,) + SAW, (0.4,) + MIXED,
                                                        (1.0,) + SINE], (1,), 1, 0.1)))]))
