#!/usr/bin/env python3
"""Writes seed records of the Jitter&Shimmer CC, Duplicate and Ring Modulator
modules for the processor-queue fuzz target.

The records are built with the pieces of seed_records beside this script.
Run from anywhere; it writes into ProcessorQueueFuzz/ beside this script.
"""
import struct
import sys

sys.dont_write_bytecode = True  # no __pycache__ beside the seeds
from seed_records import assignment, data_long, mpar, queu, tag, trns, write  # noqa: E402

IRREGULATOR = 29
DUPLICATE = 30
RING_MODULATOR = 33


def irregulator(shape):
    out = tag("Irre") + struct.pack("<I", 1) + data_long(shape) + struct.pack("<I", 8)
    values = [("Jitter", 5.0), ("Jitter Deviation", 2.0), ("Jitter Rate", 3.0),
              ("Jitter Rate Deviation", 1.0), ("Shimmer", 20.0), ("Shimmer Deviation", 8.0),
              ("Shimmer Rate", 1.0), ("Shimmer Rate Deviation", 0.5)]
    for name, value in values:
        assignments = [assignment(133, -1, 0.0, 20.0)] if name == "Jitter" else []
        out += mpar(name, value, assignments)
    return out


def duplicate(version, multiplier):
    out = tag("Dupl") + struct.pack("<IIf", version, 0, multiplier)
    out += mpar("Mix", 60.0, [assignment(1)])
    if version >= 2:
        out += mpar("Detune", -0.5)
    return out


def ring_modulator(mapping, modulator):
    return tag("RMod") + struct.pack("<II", 1, mapping) + mpar("Modulator", modulator)


write("jitter_shimmer.queu", queu(3, [(IRREGULATOR, trns(0, IRREGULATOR, irregulator(6)))]))
write("duplicate_ring.queu",
      queu(4, [(DUPLICATE, trns(0, DUPLICATE, duplicate(2, 1.5))),
               (RING_MODULATOR, trns(0, RING_MODULATOR, ring_modulator(0, 300.0)))]))
write("duplicate_v1_ring_harmonics.queu",
      queu(5, [(DUPLICATE, trns(0, DUPLICATE, duplicate(1, 0.333))),
               (RING_MODULATOR, trns(0, RING_MODULATOR, ring_modulator(1, 0.5)))]))
