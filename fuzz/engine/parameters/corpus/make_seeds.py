#!/usr/bin/env python3
"""Writes the seed records of the automations and parameter fuzz targets.

The records are built from their published layouts with struct, not by the
code under test: little-endian, tags as 32-bit integers whose first character
is the most significant byte ('VCC!' is stored as the bytes 21 43 43 56).
Run from anywhere; it writes into VirtualControllerRosterFuzz/ and
MIDIParameterFuzz/ beside this script.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def tag(text):
    return struct.pack("<I", int.from_bytes(text.encode("ascii"), "big"))


def text(value):
    return value.encode("utf-8") + b"\0"


def mcrv(points, randomized=0, count=0):
    out = tag("Mcrv") + struct.pack("<ii", 1, len(points))
    for x, y, z, kind in points:
        out += struct.pack("<fffi", x, y, z, kind)
    out += struct.pack("<iiiffQQ", randomized, count, 1, 1.0, 0.0, 0x1234, 0x5678)
    return out


def instance(kind, trigger, ident, name, settings, a=0, b=0, curve=None):
    if kind == 0:
        return struct.pack("<I", 0)
    out = struct.pack("<III", kind, trigger, ident) + text(name)
    out += struct.pack("<6f", *settings) + struct.pack("<II", a, b)
    if kind == 100:
        out += curve if curve is not None else mcrv([(0.0, 0.0, 1.0, 1)])
    return out


def macros():
    return [instance(5, 0, 10000 + i, "Macro %d" % (i + 1), [0] * 6, a=i) for i in range(10)]


def vcc(instances):
    return tag("VCC!") + struct.pack("<II", 1, len(instances)) + b"".join(instances)


def assignment(version, controller, channel, disabled, mode, low, high, curve, extra=b""):
    out = struct.pack("<B", controller)
    if version >= 2:
        out += struct.pack("<i", channel)
    out += struct.pack("<BBff", disabled, mode, low, high) + curve + extra
    return out


def mpar(version, name, value, assignments):
    return tag("MPar") + struct.pack("<I", version) + text(name) + struct.pack("<fI", value, len(assignments)) + b"".join(assignments)


IDENTITY = mcrv([(0.0, 0.0, 1.0, 0), (1.0, 1.0, 1.0, 0)])
HALF = mcrv([(0.0, 0.25, 1.0, 0), (1.0, 0.75, 1.0, 0)])
ENVELOPE = mcrv([(0.0, -1.0, 0.5, 1), (1.5, 0.25, 1.0, 0), (4.0, 1.0, 1.0, 0)])

LFO = instance(1, 1, 1, "LFO #1", [5, 1, 45, 2, 0.5, 1], a=1)
SAMPLE_AND_HOLD = instance(3, 0, 2, "Random Sample And Hold #1", [12, 0.125, 0, 0, 0, 0])
PASSING = instance(4, 2, 3, "Passing Time #1", [-2, 0, 0, 0, 0, 0], a=1)
CUSTOM = instance(100, 1, 4, "Custom Envelope #1", [5, 0, 0, 0, 0, 0], curve=ENVELOPE)

SEEDS = {
    "VirtualControllerRosterFuzz": {
        "macros.vcc": vcc(macros()),
        "all_kinds.vcc": vcc(macros() + [LFO, SAMPLE_AND_HOLD, PASSING, CUSTOM, instance(0, 0, 0, "", [])]),
        "empty.vcc": vcc([]),
    },
    "MIDIParameterFuzz": {
        "plain_v3.mpar": mpar(3, "Cutoff", 1000.0, [
            assignment(3, 64, -1, 0, 1, 20.0, 20000.0, IDENTITY),
            assignment(3, 128, 0, 1, 0, -1000.0, 1000.0, HALF),
        ]),
        "automations_v3.mpar": mpar(3, "Depth", 25.0, [
            assignment(3, 254, 1, 0, 1, 0.0, 100.0, IDENTITY, LFO),
            assignment(3, 254, 4, 0, 0, -10.0, 10.0, HALF, CUSTOM),
            assignment(3, 254, 999, 0, 0, 0.0, 1.0, HALF, struct.pack("<I", 0)),
            assignment(3, 254, 10002, 0, 0, 0.0, 5.0, HALF),
        ]),
        "old_v1.mpar": mpar(1, "Level", 0.5, [assignment(1, 7, 0, 0, 1, 0.0, 1.0, IDENTITY)]),
        "old_v2.mpar": mpar(2, "", 0.5, [assignment(2, 129, 3, 0, 1, 0.0, 1.0, IDENTITY)]),
    },
}

for folder, files in SEEDS.items():
    os.makedirs(os.path.join(HERE, folder), exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(HERE, folder, name), "wb") as f:
            f.write(data)
