#!/usr/bin/env python3
"""Writes the seeds of the processor-queue fuzz target for the Decay, Random
Decay and Natural Envelope modules.

Each seed is a 'Queu' record holding one module whose 'Trns' record carries
the module-preset record, built from the published layouts with struct, not
by the code under test: little-endian, tags as 32-bit integers whose first
character is the most significant byte ('Decy' is stored as "yceD").
Run from anywhere; it writes into ProcessorQueueFuzz/ beside this script.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

DECAY, RANDOM_DECAY, NATURAL_ENVELOPE = 25, 26, 27
HERTZ, HARMONIC = 0, 3
EXPONENTIAL = 0


def tag(text):
    return struct.pack("<I", int.from_bytes(text.encode("ascii"), "big"))


def trns(kind, number, data):
    out = tag("Trns") + struct.pack("<Iiii", 1, kind, number, 0)
    out += struct.pack("<ffff", 0.0, 0.0, -1.0, -1.0)
    out += struct.pack("<II", 0, 0)  # no sources, no targets
    return out + data


def queu(queue_id, modules):
    out = tag("Queu") + struct.pack("<Ii", 1, queue_id) + struct.pack("<I", len(modules))
    for number, record in modules:
        out += struct.pack("<I", number) + record
    return out


def mpar(name, value):
    """A parameter record, version 3, without controller assignments."""
    return tag("MPar") + struct.pack("<I", 3) + name.encode("ascii") + b"\0" + struct.pack(
        "<fI", value, 0)


def mcrv(points):
    """A curve: (x, y, curvature, type) points, randomisation off."""
    out = tag("Mcrv") + struct.pack("<ii", 1, len(points))
    for x, y, z, kind in points:
        out += struct.pack("<fffi", x, y, z, kind)
    # Flag, count, density, amount, damping, two seed words.
    return out + struct.pack("<iiiffQQ", 0, 0, 1, 1.0, 0.0, 0, 0)


def fenv(mapping, position, points):
    return tag("FEnv") + struct.pack("<iifI", 1, mapping, position, 0) + mcrv(points)


def ftve(keyframes):
    out = tag("FTVE") + struct.pack("<iIfIi", 1, 0, 0.0, 0, len(keyframes))
    return out + b"".join(keyframes)


def data_long(value):
    return tag("Data") + tag("LONG") + struct.pack("<i", value)


def data_float(value):
    return tag("Data") + tag("FLOT") + struct.pack("<f", value)


def decay():
    keyframes = ftve([
        fenv(HARMONIC, 0.0, [(1.0, 0.0, 1.0, EXPONENTIAL), (16.0, 0.8, 1.0, EXPONENTIAL)]),
        fenv(HARMONIC, 1.0, [(1.0, 0.5, 1.0, EXPONENTIAL), (16.0, 0.1, 1.0, EXPONENTIAL)]),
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


def write(name, data):
    folder = os.path.join(HERE, "ProcessorQueueFuzz")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


write("decay.queu", queu(3, [(DECAY, trns(0, DECAY, decay()))]))
write("random_decay.queu", queu(5, [(RANDOM_DECAY, trns(0, RANDOM_DECAY, random_decay()))]))
write("natural_envelope.queu",
      queu(6, [(NATURAL_ENVELOPE, trns(0, NATURAL_ENVELOPE, natural_envelope(2)))]))
write("natural_envelope_v1.queu",
      queu(8, [(NATURAL_ENVELOPE, trns(0, NATURAL_ENVELOPE, natural_envelope(1)))]))
