#!/usr/bin/env python3
"""Writes seed records of the Jitter&Shimmer CC, Duplicate and Ring Modulator
modules for the processor-queue fuzz target.

The records are built from their published layouts with struct, not by the
code under test: little-endian, tags as 32-bit integers whose first character
is the most significant byte. Run from anywhere; it writes into
ProcessorQueueFuzz/ beside this script.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

IRREGULATOR = 29
DUPLICATE = 30
RING_MODULATOR = 33


def tag(text):
    return struct.pack("<I", int.from_bytes(text.encode("ascii"), "big"))


def trns(kind, number, data):
    out = tag("Trns") + struct.pack("<Iiii", 1, kind, number, 0)
    out += struct.pack("<ffff", 0.0, 0.0, -1.0, -1.0)
    out += struct.pack("<I", 0) + struct.pack("<I", 0)
    return out + data


def queu(queue_id, modules):
    out = tag("Queu") + struct.pack("<Ii", 1, queue_id) + struct.pack("<I", len(modules))
    for number, record in modules:
        out += struct.pack("<I", number) + record
    return out


def mcrv(points):
    """A curve: (x, y, curvature, type) points, randomisation off."""
    out = tag("Mcrv") + struct.pack("<ii", 1, len(points))
    for x, y, z, kind in points:
        out += struct.pack("<fffi", x, y, z, kind)
    return out + struct.pack("<iiiffQQ", 0, 0, 1, 1.0, 0.0, 0, 0)


def mpar(name, value, assignments=()):
    """Version 3; assignments are (controller, channel, minimum, maximum)."""
    out = tag("MPar") + struct.pack("<I", 3) + name.encode("ascii") + b"\0"
    out += struct.pack("<fI", value, len(assignments))
    for controller, channel, low, high in assignments:
        out += struct.pack("<BiBBff", controller, channel, 0, 0, low, high)
        out += mcrv([(0.0, 0.0, 1.0, 0), (1.0, 1.0, 1.0, 0)])
    return out


def data_long(value):
    return tag("Data") + tag("LONG") + struct.pack("<i", value)


def irregulator(shape):
    out = tag("Irre") + struct.pack("<I", 1) + data_long(shape) + struct.pack("<I", 8)
    values = [("Jitter", 5.0), ("Jitter Deviation", 2.0), ("Jitter Rate", 3.0),
              ("Jitter Rate Deviation", 1.0), ("Shimmer", 20.0), ("Shimmer Deviation", 8.0),
              ("Shimmer Rate", 1.0), ("Shimmer Rate Deviation", 0.5)]
    for name, value in values:
        assignments = [(133, -1, 0.0, 20.0)] if name == "Jitter" else []
        out += mpar(name, value, assignments)
    return out


def duplicate(version, multiplier):
    out = tag("Dupl") + struct.pack("<IIf", version, 0, multiplier)
    out += mpar("Mix", 60.0, [(1, -1, 0.0, 100.0)])
    if version >= 2:
        out += mpar("Detune", -0.5)
    return out


def ring_modulator(mapping, modulator):
    return tag("RMod") + struct.pack("<II", 1, mapping) + mpar("Modulator", modulator)


def write(name, data):
    folder = os.path.join(HERE, "ProcessorQueueFuzz")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


write("jitter_shimmer.queu", queu(3, [(IRREGULATOR, trns(0, IRREGULATOR, irregulator(6)))]))
write("duplicate_ring.queu",
      queu(4, [(DUPLICATE, trns(0, DUPLICATE, duplicate(2, 1.5))),
               (RING_MODULATOR, trns(0, RING_MODULATOR, ring_modulator(0, 300.0)))]))
write("duplicate_v1_ring_harmonics.queu",
      queu(5, [(DUPLICATE, trns(0, DUPLICATE, duplicate(1, 0.333))),
               (RING_MODULATOR, trns(0, RING_MODULATOR, ring_modulator(1, 0.5)))]))
