#!/usr/bin/env python3
"""Writes the processor-queue fuzz seeds of the spectral filters: Filter
(class 5), Octave Filter (11), Resonance CC (15) and Filter CC (22).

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


def mcrv(points, randomized=0, count=0):
    """A curve: points of (x, y, curvature, shape); no random values unless asked."""
    out = tag("Mcrv") + struct.pack("<ii", 1, len(points))
    out += b"".join(struct.pack("<fffi", *p) for p in points)
    return out + struct.pack("<iiiffQQ", randomized, count, 1, 0.1, 0.0, 1, 2)


def mpar(name, value, controllers=()):
    """A parameter record, version 3, with control-change assignments."""
    out = tag("MPar") + struct.pack("<I", 3) + name.encode("ascii") + b"\0"
    out += struct.pack("<fI", value, len(controllers))
    for number in controllers:
        out += struct.pack("<BiBBff", number, -1, 0, 1, 0.0, 100.0)
        out += mcrv([(0.0, 0.0, 1.0, 0), (1.0, 1.0, 1.0, 0)])
    return out


def fenv(mapping, position, points, randomized=0, count=0):
    out = tag("FEnv") + struct.pack("<iifI", 1, mapping, position, 0)
    return out + mcrv(points, randomized, count)


def ftve(keyframes):
    out = tag("FTVE") + struct.pack("<iIfIi", 1, 0, 0.0, 0, len(keyframes))
    return out + b"".join(keyframes)


def timeline_filter(record_tag, third, parameter_name, keyframes, value, controllers=()):
    out = tag(record_tag) + struct.pack("<IiQI", 1, third, 0, 1)
    return out + mpar(parameter_name, value, controllers) + ftve(keyframes)


def filter_cc(filter_type, mapping, curve_type, frequency, bandwidth, curve):
    out = tag("FilC") + struct.pack("<IIIIII", 1, filter_type, mapping, curve_type, 0, 0)
    return out + mpar("Frequency", frequency, (74,)) + mpar("Bandwidth", bandwidth) + mpar(
        "Curve", curve)


def resonance_cc(mapping, curve_type, centre, gain, bandwidth, curve):
    out = tag("ResC") + struct.pack("<IIIII", 1, mapping, curve_type, 0, 0)
    return (out + mpar("Center Frequency", centre) + mpar("Gain", gain, (1,))
            + mpar("Resonator Bandwidth", bandwidth) + mpar("Curve", curve))


def write(name, data):
    folder = os.path.join(HERE, "ProcessorQueueFuzz")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# A drawn low-pass over Hertz moving to a notch over harmonics, then an
# octave curve with a randomised keyframe.
drawn = timeline_filter(
    "Filt", 64, "Filter Timeline",
    [fenv(0, 0.0, [(0.0, 1.0, 1.0, 0), (1000.0, 1.0, 1.0, 0), (1500.0, 0.0, 1.0, 1)]),
     fenv(0, 1.0, [(0.0, 1.0, 1.0, 0), (2000.0, 0.25, 2.0, 2), (4000.0, 1.0, 1.0, 0)])],
    37.5, (80,))
octave = timeline_filter(
    "OFlt", 0, "Octave Filter Timeline",
    [fenv(3, 0.0, [(1.0, 1.0, 1.0, 0), (2.0, 1.0, 1.0, 0)]),
     fenv(3, 0.5, [(1.0, 0.2, 1.0, 3), (1.5, 1.2, 0.5, 6), (2.0, 0.2, 1.0, 0)], 1, 40)],
    0.0)
write("timeline_filters.queu", queu(6, [(5, trns(0, 5, drawn)), (11, trns(0, 11, octave))]))

write(
    "parametric_filters.queu",
    queu(8, [(22, trns(0, 22, filter_cc(2, 0, 2, 1100.0, 900.0, 0.3))),
             (15, trns(0, 15, resonance_cc(3, 1, 6.0, -12.5, 3.0, 0.2)))]),
)
