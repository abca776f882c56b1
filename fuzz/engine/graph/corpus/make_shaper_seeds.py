#!/usr/bin/env python3
"""Writes the processor-queue fuzz seeds of the parameter-driven partial
shapers: PWM (class 9), Inharmonicity (10), Pitch Bend CC (16), Harmonizer
(28, both record versions) and Compressor (31, both versions read).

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


def trns(kind, number, data=b""):
    out = tag("Trns") + struct.pack("<Iiii", 1, kind, number, 0)
    out += struct.pack("<ffff", 0.0, 0.0, -1.0, -1.0)
    out += struct.pack("<II", 0, 0)  # no sources, no targets
    return out + data


def queu(queue_id, modules):
    out = tag("Queu") + struct.pack("<Ii", 1, queue_id) + struct.pack("<I", len(modules))
    for number, record in modules:
        out += struct.pack("<I", number) + record
    return out


def mcrv(points):
    out = tag("Mcrv") + struct.pack("<ii", 1, len(points))
    out += b"".join(struct.pack("<fffi", *p) for p in points)
    return out + struct.pack("<iiiffQQ", 0, 0, 1, 0.1, 0.0, 1, 2)


def mpar(name, value, controllers=()):
    """A parameter record, version 3, with control-change assignments."""
    out = tag("MPar") + struct.pack("<I", 3) + name.encode("ascii") + b"\0"
    out += struct.pack("<fI", value, len(controllers))
    for number in controllers:
        out += struct.pack("<BiBBff", number, -1, 0, 1, 0.0, 100.0)
        out += mcrv([(0.0, 0.0, 1.0, 0), (1.0, 1.0, 1.0, 0)])
    return out


def data_long(value):
    """A 'Data' record of a 32-bit integer."""
    return tag("Data") + tag("LONG") + struct.pack("<i", value)


def record(record_tag, version, fields=b""):
    return tag(record_tag) + struct.pack("<I", version) + fields


def write(name, data):
    folder = os.path.join(HERE, "ProcessorQueueFuzz")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


pitch_bend = record("PBnd", 1, mpar("Pitch Bend Range", 7.0) + mpar("Pitch Bend", -33.5, (1,)))
pwm = record("PWM_", 1, struct.pack("<i", 2) + mpar("PWM Duty Cycle", 12.5, (74,)))
inharmonicity = record("InHa", 1, struct.pack("<i", 1) + mpar("Inharmonicity", 2.5))
harmonizer = record("Hrmn", 2, mpar("Amount", 75.0, (11,)) + data_long(4))
harmonizer_v1 = record("Hrmn", 1, mpar("Amount", 30.0))
compressor = record("Cmpr", 1, mpar("Compression", -42.5))
compressor_v2 = record("Cmpr", 2, mpar("Compression", 80.0, (7,)))

write("partial_shapers.queu",
      queu(9, [(16, trns(0, 16, pitch_bend)), (9, trns(0, 9, pwm)),
               (10, trns(0, 10, inharmonicity)), (28, trns(0, 28, harmonizer)),
               (31, trns(0, 31, compressor))]))
write("partial_shapers_older.queu",
      queu(10, [(28, trns(0, 28, harmonizer_v1)), (31, trns(0, 31, compressor_v2))]))
