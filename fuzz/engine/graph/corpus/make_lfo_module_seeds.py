#!/usr/bin/env python3
"""Writes seed records of the Tremolo, Vibrato, Tremolo CC and Vibrato CC
modules for the processor-queue fuzz target.

The records are built from their published layouts with struct, not by the
code under test: little-endian, tags as 32-bit integers whose first character
is the most significant byte. Run from anywhere; it writes into
ProcessorQueueFuzz/ beside this script.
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


def mcrv(points, randomized=0, count=0, density=1, amount=1.0, damping=0.0, seeds=(0, 0)):
    """Points are (x, y, curvature, type)."""
    out = tag("Mcrv") + struct.pack("<Ii", 1, len(points))
    for x, y, z, kind in points:
        out += struct.pack("<fffi", x, y, z, kind)
    out += struct.pack("<iiiff", randomized, count, density, amount, damping)
    return out + struct.pack("<QQ", *seeds)


def mpar(name, value, assignments=()):
    """Version 3; assignments are (controller, channel, minimum, maximum)."""
    out = tag("MPar") + struct.pack("<I", 3) + name.encode("ascii") + b"\0"
    out += struct.pack("<fI", value, len(assignments))
    for controller, channel, low, high in assignments:
        out += struct.pack("<BiBBff", controller, channel, 0, 0, low, high)
        out += mcrv([(0.0, 0.0, 1.0, 0), (1.0, 1.0, 1.0, 0)])
    return out


def fenv(points, mapping=0, position=0.0):
    return tag("FEnv") + struct.pack("<Iifi", 1, mapping, position, 0) + mcrv(points)


def ftve(keyframes):
    out = tag("FTVE") + struct.pack("<IIfIi", 1, 0, 0.0, 0, len(keyframes))
    return out + b"".join(keyframes)


def tremolo_or_vibrato(name, shape, rate_keyframes, depth_keyframes, phase):
    out = tag(name) + struct.pack("<II", 1, 200)
    out += struct.pack("<QIQ", 0, 0, 0) + struct.pack("<II", 1, shape)
    out += struct.pack("<I", 1) + mpar("LFO Rate Timeline", 0.0)
    out += struct.pack("<I", 1) + mpar("LFO Depth Timeline", 25.0, [(1, -1, 0.0, 100.0)])
    return out + ftve(rate_keyframes) + ftve(depth_keyframes) + phase


def controlled(name, trigger, shape, rate_name, rate, depth_name, depth):
    out = tag(name) + struct.pack("<III", 1, trigger, shape)
    return out + mpar(rate_name, rate) + mpar(depth_name, depth, [(74, -1, 0.0, 100.0)])


def write(name, data):
    folder = os.path.join(HERE, "ProcessorQueueFuzz")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# Curve type 1 is exponential connecting (Reset's constants), 0 exponential.
tremolo = tremolo_or_vibrato(
    "Trem", 4,
    [fenv([(0.0, 4.0, 1.0, 1)])],
    [fenv([(0.0, 0.2, 1.0, 1)]), fenv([(0.0, 0.1, 1.0, 1), (3000.0, 0.4, 2.0, 0)], position=1.0)],
    fenv([(0.0, 0.0, 1.0, 1), (10.0, 0.5, 1.0, 0)], mapping=3))
vibrato = tremolo_or_vibrato(
    "Vibr", 0,
    [fenv([(0.0, 6.0, 1.0, 1), (5.0, 3.0, 1.0, 0)], mapping=3)],
    [fenv([(0.0, 0.01, 1.0, 1)])],
    fenv([(0.0, 0.25, 1.0, 1)]))
tremolo_cc = controlled("TrmC", 2, 7, "Tremolo Rate", 2.5, "Tremolo Depth", 30.0)
vibrato_cc = controlled("VibC", 0, 0, "Vibrato Rate", 0.0, "Vibrato Depth", 50.0)

write("tremolo_vibrato.queu", queu(3, [(6, trns(0, 6, tremolo)), (7, trns(0, 7, vibrato))]))
write("tremolo_vibrato_cc.queu",
      queu(5, [(17, trns(0, 17, tremolo_cc)), (18, trns(0, 18, vibrato_cc))]))
