#!/usr/bin/env python3
"""Writes seed records of the FM source and the Detune module for the
processor-queue fuzz target.

The records are built from their published layouts with struct, not by the
code under test: little-endian, tags as 32-bit integers whose first character
is the most significant byte. The FM record carries the tag of the Waveforms
source ('Wave'); the class number around it tells them apart. Run from
anywhere; it writes into ProcessorQueueFuzz/ beside this script.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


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
    out = tag("Mcrv") + struct.pack("<Ii", 1, len(points))
    for x, y, z, kind in points:
        out += struct.pack("<fffi", x, y, z, kind)
    out += struct.pack("<iiiff", 0, 0, 1, 1.0, 0.0)
    return out + struct.pack("<QQ", 0, 0)


def mpar(name, value, assignments=()):
    """Version 3; assignments are (controller, channel, minimum, maximum)."""
    out = tag("MPar") + struct.pack("<I", 3) + name.encode("ascii") + b"\0"
    out += struct.pack("<fI", value, len(assignments))
    for controller, channel, low, high in assignments:
        out += struct.pack("<BiBBff", controller, channel, 0, 0, low, high)
        out += mcrv([(0.0, 0.0, 1.0, 0), (1.0, 1.0, 1.0, 0)])
    return out


def fm(budget, ratio, index):
    out = tag("Wave") + struct.pack("<III", 1, budget, 2)
    return out + mpar("Ratio (Fc/Fm)", ratio) + mpar("Index", index, [(1, -1, 0.1, 50.0)])


def detune(version, mode, factors, levels, amount, mix):
    out = tag("Supr") + struct.pack("<III", version, len(factors), mode)
    out += struct.pack("<%df" % len(factors), *factors)
    if version >= 3:
        out += struct.pack("<%df" % len(levels), *levels)
    out += mpar("Detune", amount) + mpar("Mix", mix, [(74, -1, 0.0, 100.0)])
    if version == 1:
        out += mpar("Position", 25.0)
    return out


def write(name, data):
    folder = os.path.join(HERE, "ProcessorQueueFuzz")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


factors = [1.0199122, 0.98047644, 1.0621654, 0.93711561, 1.1074524, 0.88997686]
write("fm_detune.queu",
      queu(2, [(36, trns(1, 36, fm(200, 4.0, 2.0))),
               (19, trns(0, 19, detune(3, 2, factors, [1.0, 0.5, 1.0, 0.75, 1.0, 0.25],
                                         32.0, 100.0)))]))
write("detune_v1.queu",
      queu(3, [(19, trns(0, 19, detune(1, 1, factors[:3], [], 80.0, 50.0)))]))
# Nine oscillators: more than the module's tables hold; must be refused.
write("detune_nine_oscillators.queu",
      queu(4, [(19, trns(0, 19, detune(3, 0, factors + [1.16, 0.83, 1.3],
                                         [1.0] * 9, 50.0, 50.0)))]))
