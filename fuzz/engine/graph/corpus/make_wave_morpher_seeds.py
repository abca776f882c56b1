#!/usr/bin/env python3
"""Writes the processor-queue fuzz seeds of the Wave Morpher (class 35).

The records are built from their published layouts with struct, not by the
code under test: little-endian, tags as 32-bit integers whose first character
is the most significant byte ('Queu' is stored as the bytes "ueuQ").
Run from anywhere; it writes into ProcessorQueueFuzz/ beside this script.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def tag(text):
    return struct.pack("<I", int.from_bytes(text.encode("ascii"), "big"))


def trns(kind, number, muted=0, data=b""):
    out = tag("Trns") + struct.pack("<Iiii", 1, kind, number, muted)
    out += struct.pack("<ffff", 0.0, 0.0, -1.0, -1.0)
    out += struct.pack("<II", 0, 0)  # no sources, no targets
    return out + data


def queu(queue_id, modules):
    out = tag("Queu") + struct.pack("<Ii", 1, queue_id) + struct.pack("<I", len(modules))
    for number, record in modules:
        out += struct.pack("<I", number) + record
    return out


def mpar(name, value, controllers=()):
    """A parameter record, version 3, with control-change assignments."""
    out = tag("MPar") + struct.pack("<I", 3) + name.encode("ascii") + b"\0"
    out += struct.pack("<fI", value, len(controllers))
    for number in controllers:
        out += struct.pack("<BiBBff", number, -1, 0, 1, 0.0, 100.0)
        out += tag("Mcrv") + struct.pack("<ii", 1, 2)
        out += struct.pack("<fffi", 0.0, 0.0, 1.0, 0) + struct.pack("<fffi", 1.0, 1.0, 1.0, 0)
        out += struct.pack("<iiiffQQ", 0, 0, 1, 0.1, 0.0, 1, 2)
    return out


def options(position, levels, dampings, switches):
    """An option set: version 1, position, Sine..Fifths, octaves/fifths/even/odd
    damping, even flip, odd flip, ignore negative."""
    out = struct.pack("<If", 1, position)
    out += struct.pack("<8f", *levels) + struct.pack("<4f", *dampings)
    return out + struct.pack("<3I", *switches)


def wata(harmonics, octave, value, keyframes, controllers=(), kind=0, distance=0.05):
    out = tag("WaTa") + struct.pack("<Iii", 1, harmonics, octave)
    out += mpar("Wave Morpher Timeline", value, controllers)
    out += struct.pack("<I", len(keyframes)) + b"".join(options(*k) for k in keyframes)
    return out + tag("PBro") + struct.pack("<iifi", 1, kind, distance, 0)


def write(name, data):
    folder = os.path.join(HERE, "ProcessorQueueFuzz")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


SINE = ([100, 0, 0, 0, 0, 0, 0, 0], [1, 1, 1, 1], [0, 0, 0])
SAW = ([0, 0, 100, 0, 0, 0, 0, 0], [1, 1, 1, 1], [0, 0, 0])
MIXED = ([10, -25, 0, 60, 30, -15, 5, 20], [0.5, 2.0, 1.5, 3.0], [1, 1, 1])

write("wave_morpher.queu",
      queu(35, [(35, trns(1, 35, data=wata(100, 0, 0.0, [(0.0,) + SINE, (1.0,) + SAW])))]))
write("wave_morpher_three_keyframes.queu",
      queu(36, [(35, trns(1, 35, muted=1, data=wata(48, -2, 62.5,
                                                       [(0.0,) + SAW, (0.4,) + MIXED,
                                                        (1.0,) + SINE], (1,), 1, 0.1)))]))
