#!/usr/bin/env python3
"""Writes the seeds of the processor-queue fuzz target for the Decay, Random
Decay and Natural Envelope modules.

Each seed is a 'Queu' record holding one module whose 'Trns' record carries
the module-preset record, built with the pieces of seed_records beside this
script. Run from anywhere; it writes into ProcessorQueueFuzz/ beside this
script.
"""
import struct
import sys

sys.dont_write_bytecode = True  # no __pycache__ beside the seeds
from seed_records import (  # noqa: E402
    data_float, data_long, fenv, ftve, mcrv, mpar, queu, tag, trns, write)

DECAY, RANDOM_DECAY, NATURAL_ENVELOPE = 25, 26, 27
HERTZ, HARMONIC = 0, 3
EXPONENTIAL = 0


def decay():
    keyframes = ftve([
        fenv(HARMONIC, 0.0, mcrv([(1.0, 0.0, 1.0, EXPONENTIAL), (16.0, 0.8, 1.0, EXPONENTIAL)])),
        fenv(HARMONIC, 1.0, mcrv([(1.0, 0.5, 1.0, EXPONENTIAL), (16.0, 0.1, 1.0, EXPONENTIAL)])),
    ])
    return (tag("Decy") + struct.pack("<IIQI", 1, 0, 0, 1) +
            mpar("Decay Rate Timeline", 25.0) + keyframes)


def random_decay():
    return (tag("RDec") + struct.pack("<II", 1, 2) + mpar("Average Decay Rate", 0.4) +
            mpar("Max. Difference From Average", 0.2))


LEVELS = [0.0, 1.0, 0.9, 0.7, 0.7, 0.5, 0.3, 0.1]


def natural_envelope(version):
    out = tag("InsE") + struct.pack("<II", version, 3)
    out += mpar("Release Time", 150.0) + mpar("Release Shape", 60.0) + mpar("Attack Level", 1.0)
    if version >= 2:
        out += data_long(1) + struct.pack("<ff", 30.0, -1.0)
    out += data_float(10.0) + struct.pack("<I", len(LEVELS))
    return out + b"".join(struct.pack("<f", level) for level in LEVELS)


write("decay.queu", queu(3, [(DECAY, trns(0, DECAY, decay()))]))
write("random_decay.queu", queu(5, [(RANDOM_DECAY, trns(0, RANDOM_DECAY, random_decay()))]))
write("natural_envelope.queu",
      queu(6, [(NATURAL_ENVELOPE, trns(0, NATURAL_ENVELOPE, natural_envelope(2)))]))
write("natural_envelope_v1.queu",
      queu(8, [(NATURAL_ENVELOPE, trns(0, NATURAL_ENVELOPE, natural_envelope(1)))]))
